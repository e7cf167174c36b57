# SPDX-License-Identifier: GPL-2.0-or-later
# OpenCV's core, picture codecs and drawing (videos go through FFmpeg's
# libraries).
# Debian's per-module -dev packages ship the headers and libraries but not
# OpenCVConfig.cmake (that comes only with the whole-library package), so
# fall back to finding the libraries directly, under the target names
# OpenCV's config uses.
find_package(OpenCV QUIET COMPONENTS core imgcodecs imgproc)
if(NOT OpenCV_FOUND)
  find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
  foreach(component core imgcodecs imgproc)
    find_library(OPENCV_${component}_LIBRARY NAMES opencv_${component} REQUIRED)
    add_library(opencv_${component} UNKNOWN IMPORTED)
    set_target_properties(opencv_${component} PROPERTIES
      IMPORTED_LOCATION "${OPENCV_${component}_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${OPENCV_INCLUDE_DIR}")
  endforeach()
endif()
