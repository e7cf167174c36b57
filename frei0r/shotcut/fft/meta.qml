// SPDX-License-Identifier: GPL-2.0-or-later
// Shotcut lists the frei0r plug-in fft.so through this file. The keyframes
// are the plug-in's fractions of the frame; ui.qml shows them in cycles.
import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Filter
    name: qsTr("FFT band filter (patterns, stripes)")
    keywords: qsTr('fft fourier spectrum frequency stripes scan lines moire halftone descreen print pattern remove lowpass highpass band')
    mlt_service: 'frei0r.fft'
    qml: 'ui.qml'

    keyframes {
        allowAnimateIn: true
        allowAnimateOut: true
        simpleProperties: ['0', '1', '2', '3']
        parameters: [
            Parameter {
                name: qsTr('Band centre, cycles across')
                property: '0'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Band centre, cycles down')
                property: '1'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Band width')
                property: '2'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Band height')
                property: '3'
                isCurve: true
                minimum: 0
                maximum: 1
            }
        ]
    }
}
