// SPDX-License-Identifier: GPL-2.0-or-later
// Shotcut's panel for the frei0r plug-in fft.so. The plug-in takes the band
// as fractions of the frame (x = X / W, y = Y / H, width = 2 HW / W,
// heigth = 2 HH / H); the panel shows pixels of the spectrum, as they are
// read off the spectrum display. It never sets MLT's 'threads': MLT would
// then cut each frame into strips, and a transform of the whole frame
// cannot be done strip by strip.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut

Shotcut.KeyframableFilter {
    id: fftFilter

    // The plug-in's parameters by position, as MLT and Kdenlive store them.
    property string paramX: '0'
    property string paramY: '1'
    property string paramHalfWidth: '2'
    property string paramHalfHeight: '3'
    property string paramSpectrum: '4'
    property string paramLowPass: '5'
    property string paramHighPass: '6'
    property string paramColour: '7'
    property string paramMirror: '8'
    property var switchParameters: [paramSpectrum, paramLowPass, paramHighPass, paramColour, paramMirror]
    // The plug-in's defaults: 50 of the Windows host's 720, 480, 360 and 240.
    property var rangeDefaults: [50 / 720, 50 / 480, 50 / 360, 50 / 240]
    property var switchDefaults: [0, 0, 0, 1, 0]
    // Pixels of the frame per unit of each range's fraction.
    property var pixelsPerUnit: [profile.width, profile.height, profile.width / 2, profile.height / 2]

    function sliders() {
        return [xSlider, ySlider, halfWidthSlider, halfHeightSlider];
    }

    function keyframesButtons() {
        return [xKeyframesButton, yKeyframesButton, halfWidthKeyframesButton, halfHeightKeyframesButton];
    }

    function checkBoxes() {
        return [spectrumCheckBox, lowPassCheckBox, highPassCheckBox, colourCheckBox, mirrorCheckBox];
    }

    function fractionOf(index, pixels) {
        return pixels / pixelsPerUnit[index];
    }

    function setDefaults() {
        for (var i = 0; i < keyframableParameters.length; i++)
            filter.set(keyframableParameters[i], rangeDefaults[i]);
        for (var j = 0; j < switchParameters.length; j++)
            filter.set(switchParameters[j], switchDefaults[j]);
    }

    // A preset sets the switches and the band as fractions, so that it fits
    // every frame size.
    function savePresetOf(name, ranges, switches) {
        for (var i = 0; i < keyframableParameters.length; i++)
            filter.set(keyframableParameters[i], ranges[i]);
        for (var j = 0; j < switchParameters.length; j++)
            filter.set(switchParameters[j], switches[j]);
        filter.savePreset(preset.parameters, name);
    }

    function setControls() {
        setKeyframableControls();
        var boxes = checkBoxes();
        for (var i = 0; i < boxes.length; i++)
            boxes[i].checked = filter.getDouble(switchParameters[i]) >= 0.5;
    }

    function setKeyframableControls() {
        var position = getPosition();
        var controls = sliders();
        var buttons = keyframesButtons();
        blockUpdate = true;
        for (var i = 0; i < controls.length; i++) {
            controls[i].value = filter.getDouble(keyframableParameters[i], position) * pixelsPerUnit[i];
            buttons[i].checked = filter.animateIn <= 0 && filter.animateOut <= 0 && filter.keyframeCount(keyframableParameters[i]) > 0;
        }
        blockUpdate = false;
        var enabled = isSimpleKeyframesActive();
        for (var j = 0; j < controls.length; j++)
            controls[j].enabled = enabled;
    }

    function updateSimpleKeyframes() {
        setKeyframableControls();
        var controls = sliders();
        var buttons = keyframesButtons();
        for (var i = 0; i < controls.length; i++)
            updateFilter(keyframableParameters[i], fractionOf(i, controls[i].value), buttons[i], null);
    }

    function updateRange(index) {
        updateFilter(keyframableParameters[index], fractionOf(index, sliders()[index].value), keyframesButtons()[index], getPosition());
    }

    function toggleRangeKeyframes(index, checked) {
        sliders()[index].enabled = true;
        toggleKeyframes(checked, keyframableParameters[index], fractionOf(index, sliders()[index].value));
    }

    keyframableParameters: [paramX, paramY, paramHalfWidth, paramHalfHeight]
    startValues: rangeDefaults.slice()
    middleValues: rangeDefaults.slice()
    endValues: rangeDefaults.slice()
    width: 420
    height: 400
    Component.onCompleted: {
        if (filter.isNew) {
            savePresetOf(qsTr('Spectrum'), rangeDefaults, [1, 0, 0, 1, 0]);
            savePresetOf(qsTr('Spectrum, the band only'), rangeDefaults, [1, 0, 1, 1, 0]);
            // The band over the highest frequencies, in the middle of the spectrum.
            savePresetOf(qsTr('Soften the finest detail'), [0.5, 0.5, 0.5, 0.5], [0, 1, 0, 1, 0]);
            savePresetOf(qsTr('Only the finest detail'), [0.5, 0.5, 0.5, 0.5], [0, 0, 1, 0, 0]);
            setDefaults();
            filter.savePreset(preset.parameters);
        }
        setControls();
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 8
        columns: 4

        Label {
            text: qsTr('Preset')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.Preset {
            id: preset

            parameters: keyframableParameters.concat(switchParameters)
            Layout.columnSpan: 3
            onBeforePresetLoaded: resetSimpleKeyframes()
            onPresetSelected: {
                setControls();
                initializeSimpleKeyframes();
            }
        }

        Label {
            text: qsTr('Band centre x')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: xSlider

            minimumValue: 0
            maximumValue: profile.width
            stepSize: 1
            suffix: ' px'
            onValueChanged: updateRange(0)
        }

        Shotcut.UndoButton {
            onClicked: xSlider.value = rangeDefaults[0] * pixelsPerUnit[0]
        }

        Shotcut.KeyframesButton {
            id: xKeyframesButton

            onToggled: toggleRangeKeyframes(0, checked)
        }

        Label {
            text: qsTr('Band centre y')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: ySlider

            minimumValue: 0
            maximumValue: profile.height
            stepSize: 1
            suffix: ' px'
            onValueChanged: updateRange(1)
        }

        Shotcut.UndoButton {
            onClicked: ySlider.value = rangeDefaults[1] * pixelsPerUnit[1]
        }

        Shotcut.KeyframesButton {
            id: yKeyframesButton

            onToggled: toggleRangeKeyframes(1, checked)
        }

        Label {
            text: qsTr('Half-width')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: halfWidthSlider

            minimumValue: 0
            maximumValue: profile.width / 2
            stepSize: 1
            suffix: ' px'
            onValueChanged: updateRange(2)
        }

        Shotcut.UndoButton {
            onClicked: halfWidthSlider.value = rangeDefaults[2] * pixelsPerUnit[2]
        }

        Shotcut.KeyframesButton {
            id: halfWidthKeyframesButton

            onToggled: toggleRangeKeyframes(2, checked)
        }

        Label {
            text: qsTr('Half-height')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: halfHeightSlider

            minimumValue: 0
            maximumValue: profile.height / 2
            stepSize: 1
            suffix: ' px'
            onValueChanged: updateRange(3)
        }

        Shotcut.UndoButton {
            onClicked: halfHeightSlider.value = rangeDefaults[3] * pixelsPerUnit[3]
        }

        Shotcut.KeyframesButton {
            id: halfHeightKeyframesButton

            onToggled: toggleRangeKeyframes(3, checked)
        }

        Label {
        }

        CheckBox {
            id: spectrumCheckBox

            text: qsTr('Show the spectrum (スペクトル表示)')
            onClicked: filter.set(paramSpectrum, checked ? 1 : 0)
        }

        Shotcut.UndoButton {
            onClicked: filter.set(paramSpectrum, switchDefaults[0])
        }

        Item {
            width: 1
        }

        Label {
        }

        CheckBox {
            id: lowPassCheckBox

            text: qsTr('Remove the band (LowPass)')
            onClicked: filter.set(paramLowPass, checked ? 1 : 0)
        }

        Shotcut.UndoButton {
            onClicked: filter.set(paramLowPass, switchDefaults[1])
        }

        Item {
            width: 1
        }

        Label {
        }

        CheckBox {
            id: highPassCheckBox

            text: qsTr('Keep only the band (HighPass)')
            onClicked: filter.set(paramHighPass, checked ? 1 : 0)
        }

        Shotcut.UndoButton {
            onClicked: filter.set(paramHighPass, switchDefaults[2])
        }

        Item {
            width: 1
        }

        Label {
        }

        CheckBox {
            id: colourCheckBox

            text: qsTr('Keep the colour (色の表示)')
            onClicked: filter.set(paramColour, checked ? 1 : 0)
        }

        Shotcut.UndoButton {
            onClicked: filter.set(paramColour, switchDefaults[3])
        }

        Item {
            width: 1
        }

        Label {
        }

        CheckBox {
            id: mirrorCheckBox

            text: qsTr('Mirror the band to its conjugate position')
            onClicked: filter.set(paramMirror, checked ? 1 : 0)
        }

        Shotcut.UndoButton {
            onClicked: filter.set(paramMirror, switchDefaults[4])
        }

        Item {
            width: 1
        }

        Label {
            text: qsTr('The band is a rectangle of the luma\'s spectrum, in pixels of the spectrum display: (0, 0) is the zero frequency in the top-left corner, the finest detail is in the middle. Turn on the spectrum to find a pattern\'s bright peaks, put the band over one, then turn the spectrum off and remove the band. HighPass wins over LowPass.')
            wrapMode: Text.WordWrap
            Layout.columnSpan: 4
            Layout.fillWidth: true
        }

        Item {
            Layout.fillHeight: true
        }
    }

    Connections {
        function onChanged() {
            setKeyframableControls();
        }

        function onInChanged() {
            updateSimpleKeyframes();
        }

        function onOutChanged() {
            updateSimpleKeyframes();
        }

        function onAnimateInChanged() {
            updateSimpleKeyframes();
        }

        function onAnimateOutChanged() {
            updateSimpleKeyframes();
        }

        function onPropertyChanged() {
            setControls();
        }

        target: filter
    }

    Connections {
        function onPositionChanged() {
            setKeyframableControls();
        }

        target: producer
    }
}
