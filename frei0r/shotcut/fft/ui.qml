// SPDX-License-Identifier: GPL-2.0-or-later
// Shotcut's panel for the frei0r plug-in fft.so. The plug-in takes the band
// as fractions of the frame (x = X / W, y = Y / H, width = 2 HW / W,
// heigth = 2 HH / H); the panel shows cycles of the spectrum, as Kdenlive's
// description and the readable view's ruler do: the centre X and Y, and
// the band's whole width 2 HW and height 2 HH, each as the plug-in rounds
// it (HW = lround(width W / 2)). A new filter has the automatic mode on;
// a project's filter keeps the values it has (a missing one is the
// plug-in's default). It never sets MLT's 'threads': MLT would then cut
// each frame into strips, and a transform of the whole frame cannot be
// done strip by strip.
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
    property string paramAuto: '9'
    property string paramThreshold: '10'
    property string paramSoft: '11'
    property string paramChroma: '12'
    property string paramBands: '13'
    property string paramView: '14'
    property string paramDescreen: '15'
    property string paramDescreenCutoff: '16'
    property string paramDescreenTaper: '17'
    property var switchParameters: [paramSpectrum, paramLowPass, paramHighPass, paramColour, paramMirror, paramAuto, paramSoft, paramChroma, paramView, paramDescreen]
    // The plug-in's defaults: 50 of the Windows host's 720, 480, 360 and 240.
    property var rangeDefaults: [50 / 720, 50 / 480, 50 / 360, 50 / 240]
    // A new filter's: the plug-in's, but with the automatic mode on.
    property var switchDefaults: [0, 0, 0, 1, 0, 1, 0, 0, 0, 0]
    property double thresholdDefault: 0.5
    // The descreening low-pass's stop edge (a share of the screen's
    // fundamental over 2; 0: automatic) and taper.
    property double descreenCutoffDefault: 0
    property double descreenTaperDefault: 1
    property double sharesPerUnit: 2
    // Decibels per unit of the threshold's fraction.
    property double decibelsPerUnit: 40
    // Cycles of the spectrum per unit of each range's fraction.
    property var cyclesPerUnit: [profile.width, profile.height, profile.width, profile.height]

    function sliders() {
        return [xSlider, ySlider, halfWidthSlider, halfHeightSlider];
    }

    function keyframesButtons() {
        return [xKeyframesButton, yKeyframesButton, halfWidthKeyframesButton, halfHeightKeyframesButton];
    }

    function checkBoxes() {
        return [spectrumCheckBox, lowPassCheckBox, highPassCheckBox, colourCheckBox, mirrorCheckBox, autoCheckBox, softCheckBox, chromaCheckBox, viewCheckBox, descreenCheckBox];
    }

    // C's lround: halves away from zero (Math.round takes -2.5 to -2).
    function lround(value) {
        return value < 0 ? -Math.round(-value) : Math.round(value);
    }

    // The cycles the plug-in takes from a fraction: X = lround(x W), and
    // for the band's size twice HW = lround(width W / 2).
    function cyclesOf(index, fraction) {
        var cycles = fraction * cyclesPerUnit[index];
        return index < 2 ? lround(cycles) : 2 * lround(cycles / 2);
    }

    function fractionOf(index, cycles) {
        return cycles / cyclesPerUnit[index];
    }

    function setDefaults() {
        for (var i = 0; i < keyframableParameters.length; i++)
            filter.set(keyframableParameters[i], rangeDefaults[i]);
        for (var j = 0; j < switchParameters.length; j++)
            filter.set(switchParameters[j], switchDefaults[j]);
        filter.set(paramThreshold, thresholdDefault);
        filter.set(paramDescreenCutoff, descreenCutoffDefault);
        filter.set(paramDescreenTaper, descreenTaperDefault);
        filter.set(paramBands, '');
    }

    // A preset sets the switches and the band as fractions, so that it fits
    // every frame size.
    function savePresetOf(name, ranges, switches) {
        for (var i = 0; i < keyframableParameters.length; i++)
            filter.set(keyframableParameters[i], ranges[i]);
        for (var j = 0; j < switchParameters.length; j++)
            filter.set(switchParameters[j], switches[j]);
        filter.set(paramThreshold, thresholdDefault);
        filter.set(paramDescreenCutoff, descreenCutoffDefault);
        filter.set(paramDescreenTaper, descreenTaperDefault);
        filter.set(paramBands, '');
        filter.savePreset(preset.parameters, name);
    }

    // A missing property reads as the plug-in's default, not the new
    // filter's: a project saved before these parameters keeps its meaning.
    function switchValue(index) {
        var name = switchParameters[index];
        return filter.get(name) === '' ? (name === paramAuto ? 0 : switchDefaults[index]) : filter.getDouble(name);
    }

    function setControls() {
        setKeyframableControls();
        var boxes = checkBoxes();
        for (var i = 0; i < boxes.length; i++)
            boxes[i].checked = switchValue(i) >= 0.5;
        blockUpdate = true;
        thresholdSlider.value = (filter.get(paramThreshold) === '' ? thresholdDefault : filter.getDouble(paramThreshold)) * decibelsPerUnit;
        descreenCutoffSlider.value = (filter.get(paramDescreenCutoff) === '' ? descreenCutoffDefault : filter.getDouble(paramDescreenCutoff)) * sharesPerUnit;
        descreenTaperSlider.value = filter.get(paramDescreenTaper) === '' ? descreenTaperDefault : filter.getDouble(paramDescreenTaper);
        blockUpdate = false;
        bandsField.text = filter.get(paramBands);
    }

    function setKeyframableControls() {
        var position = getPosition();
        var controls = sliders();
        var buttons = keyframesButtons();
        blockUpdate = true;
        for (var i = 0; i < controls.length; i++) {
            controls[i].value = cyclesOf(i, filter.getDouble(keyframableParameters[i], position));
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
    height: 720
    Component.onCompleted: {
        if (filter.isNew) {
            savePresetOf(qsTr('Spectrum, readable view'), rangeDefaults, [1, 0, 0, 1, 0, 1, 0, 0, 1, 0]);
            savePresetOf(qsTr('Descreen a print'), rangeDefaults, [0, 0, 0, 1, 0, 0, 0, 0, 0, 1]);
            savePresetOf(qsTr('Spectrum'), rangeDefaults, [1, 0, 0, 1, 0, 0, 0, 0, 0, 0]);
            savePresetOf(qsTr('Spectrum, the band only'), rangeDefaults, [1, 0, 1, 1, 0, 0, 0, 0, 0, 0]);
            savePresetOf(qsTr('Remove the band and its mirror'), rangeDefaults, [0, 1, 0, 1, 1, 0, 0, 0, 0, 0]);
            // The band over the highest frequencies, in the middle of the spectrum.
            savePresetOf(qsTr('Soften the finest detail'), [0.5, 0.5, 0.5, 0.5], [0, 1, 0, 1, 0, 0, 0, 0, 0, 0]);
            savePresetOf(qsTr('Only the finest detail'), [0.5, 0.5, 0.5, 0.5], [0, 0, 1, 0, 0, 0, 0, 0, 0, 0]);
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

            parameters: keyframableParameters.concat(switchParameters, [paramThreshold, paramBands, paramDescreenCutoff, paramDescreenTaper])
            Layout.columnSpan: 3
            onBeforePresetLoaded: resetSimpleKeyframes()
            onPresetSelected: {
                setControls();
                initializeSimpleKeyframes();
            }
        }

        Label {
            text: qsTr('Across (cycles)')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: xSlider

            minimumValue: 0
            maximumValue: profile.width
            stepSize: 1
            onValueChanged: updateRange(0)
        }

        Shotcut.UndoButton {
            onClicked: xSlider.value = cyclesOf(0, rangeDefaults[0])
        }

        Shotcut.KeyframesButton {
            id: xKeyframesButton

            onToggled: toggleRangeKeyframes(0, checked)
        }

        Label {
            text: qsTr('Down (cycles)')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: ySlider

            minimumValue: 0
            maximumValue: profile.height
            stepSize: 1
            onValueChanged: updateRange(1)
        }

        Shotcut.UndoButton {
            onClicked: ySlider.value = cyclesOf(1, rangeDefaults[1])
        }

        Shotcut.KeyframesButton {
            id: yKeyframesButton

            onToggled: toggleRangeKeyframes(1, checked)
        }

        Label {
            text: qsTr('Width (cycles)')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: halfWidthSlider

            minimumValue: 0
            maximumValue: profile.width
            stepSize: 2
            onValueChanged: updateRange(2)
        }

        Shotcut.UndoButton {
            onClicked: halfWidthSlider.value = cyclesOf(2, rangeDefaults[2])
        }

        Shotcut.KeyframesButton {
            id: halfWidthKeyframesButton

            onToggled: toggleRangeKeyframes(2, checked)
        }

        Label {
            text: qsTr('Height (cycles)')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: halfHeightSlider

            minimumValue: 0
            maximumValue: profile.height
            stepSize: 2
            onValueChanged: updateRange(3)
        }

        Shotcut.UndoButton {
            onClicked: halfHeightSlider.value = cyclesOf(3, rangeDefaults[3])
        }

        Shotcut.KeyframesButton {
            id: halfHeightKeyframesButton

            onToggled: toggleRangeKeyframes(3, checked)
        }

        Label {
        }

        CheckBox {
            id: spectrumCheckBox

            text: qsTr('Show the spectrum')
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

            text: qsTr('Keep the colour')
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

            text: qsTr('Mirror the band')
            onClicked: filter.set(paramMirror, checked ? 1 : 0)
        }

        Shotcut.UndoButton {
            onClicked: filter.set(paramMirror, switchDefaults[4])
        }

        Item {
            width: 1
        }

        Label {
        }

        CheckBox {
            id: viewCheckBox

            text: qsTr('Readable spectrum view')
            onClicked: filter.set(paramView, checked ? 1 : 0)
        }

        Shotcut.UndoButton {
            onClicked: {
                filter.set(paramView, switchDefaults[8]);
                viewCheckBox.checked = switchDefaults[8] >= 0.5;
            }
        }

        Item {
            width: 1
        }

        Label {
        }

        CheckBox {
            id: autoCheckBox

            text: qsTr('Remove patterns automatically')
            onClicked: filter.set(paramAuto, checked ? 1 : 0)
        }

        Shotcut.UndoButton {
            onClicked: {
                filter.set(paramAuto, switchDefaults[5]);
                autoCheckBox.checked = switchDefaults[5] >= 0.5;
            }
        }

        Item {
            width: 1
        }

        Label {
            text: qsTr('Threshold')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: thresholdSlider

            minimumValue: 0
            maximumValue: decibelsPerUnit
            stepSize: 0.5
            decimals: 1
            suffix: ' dB'
            onValueChanged: {
                if (!blockUpdate)
                    filter.set(paramThreshold, value / decibelsPerUnit);
            }
        }

        Shotcut.UndoButton {
            onClicked: thresholdSlider.value = thresholdDefault * decibelsPerUnit
        }

        Item {
            width: 1
        }

        Label {
        }

        CheckBox {
            id: softCheckBox

            text: qsTr('Soft bands')
            onClicked: filter.set(paramSoft, checked ? 1 : 0)
        }

        Shotcut.UndoButton {
            onClicked: {
                filter.set(paramSoft, switchDefaults[6]);
                softCheckBox.checked = switchDefaults[6] >= 0.5;
            }
        }

        Item {
            width: 1
        }

        Label {
        }

        CheckBox {
            id: chromaCheckBox

            text: qsTr('Colour planes too')
            onClicked: filter.set(paramChroma, checked ? 1 : 0)
        }

        Shotcut.UndoButton {
            onClicked: {
                filter.set(paramChroma, switchDefaults[7]);
                chromaCheckBox.checked = switchDefaults[7] >= 0.5;
            }
        }

        Item {
            width: 1
        }

        Label {
        }

        CheckBox {
            id: descreenCheckBox

            text: qsTr('Descreen (halftone, moire)')
            onClicked: filter.set(paramDescreen, checked ? 1 : 0)
        }

        Shotcut.UndoButton {
            onClicked: {
                filter.set(paramDescreen, switchDefaults[9]);
                descreenCheckBox.checked = switchDefaults[9] >= 0.5;
            }
        }

        Item {
            width: 1
        }

        Label {
            text: qsTr('Cut-off (0: auto)')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: descreenCutoffSlider

            minimumValue: 0
            maximumValue: sharesPerUnit
            stepSize: 0.05
            decimals: 2
            onValueChanged: {
                if (!blockUpdate)
                    filter.set(paramDescreenCutoff, value / sharesPerUnit);
            }
        }

        Shotcut.UndoButton {
            onClicked: descreenCutoffSlider.value = descreenCutoffDefault * sharesPerUnit
        }

        Item {
            width: 1
        }

        Label {
            text: qsTr('Taper')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: descreenTaperSlider

            minimumValue: 0
            maximumValue: 1
            stepSize: 0.05
            decimals: 2
            onValueChanged: {
                if (!blockUpdate)
                    filter.set(paramDescreenTaper, value);
            }
        }

        Shotcut.UndoButton {
            onClicked: descreenTaperSlider.value = descreenTaperDefault
        }

        Item {
            width: 1
        }

        Label {
            text: qsTr('Further bands')
            Layout.alignment: Qt.AlignRight
        }

        TextField {
            id: bandsField

            Layout.columnSpan: 2
            Layout.fillWidth: true
            onEditingFinished: {
                if (text !== filter.get(paramBands))
                    filter.set(paramBands, text);
            }
        }

        Item {
            width: 1
        }

        Label {
            text: qsTr('Across and Down: the band\'s centre, Width and Height: its size, all in cycles of the spectrum. Added to a clip, the filter finds periodic patterns (stripes, scan lines, moire, halftone) and removes them on its own. To set a band by hand: turn on the spectrum and its readable view (the zero frequency in the middle, a ruler in cycles), put the band over a pattern\'s bright peak, turn on the mirror and Remove the band, then turn the spectrum off. Cycles count how often a pattern repeats across and down the frame; left of and above the zero frequency the ruler shows the frame\'s width or height minus the cycles, as the band takes them. fftfilter --peaks lists the peaks and the values. HighPass wins over LowPass.')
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
