#include "app/menubar/MenuBarSections.h"

#include "app/shell/CommandIds.h"
#include "core/CommonHeaderConstants.h"
#include "core/NumberText.h"
#include "ui/buttons/ImageButtonImages.h"
#include "ui/dialogs/AboutPanel.h"
#include "ui/dialogs/OverlayHost.h"
#include "ui/look/SonorellLookAndFeel.h"

#include <SonorellBinaryData.h>

namespace sonorell
{
namespace
{
    constexpr int gap = 6;

    void setSwitchArtwork (juce::ImageButton& button)
    {
        setImageButtonImagesFromPng (button, SonorellBinaryData::menuSwitch_png, SonorellBinaryData::menuSwitch_pngSize);
    }

    void setLabelArtwork (juce::ImageButton& button)
    {
        setImageButtonImagesFromPng (button, SonorellBinaryData::menuLabelButton_png,
                                     SonorellBinaryData::menuLabelButton_pngSize);
    }

    /** Places a control at its own size in the middle of its section. */
    void centre (juce::Component& control, const juce::Component& section)
    {
        control.setBounds (section.getWidth() / 2 - control.getWidth() / 2,
                           section.getHeight() / 2 - control.getHeight() / 2, control.getWidth(), control.getHeight());
    }

    /** Two controls side by side: the first at its width, the second after a gap. */
    void placePair (juce::Component& first, juce::Component& second, int firstWidth, int width, int height,
                    int secondWidthLimit)
    {
        const int a = juce::jmin (firstWidth, width);
        const int g = juce::jmin (width - a, gap);
        first.setBounds (0, 0, a, height);
        second.setBounds (a + g, 0, juce::jmin (width - a - g, secondWidthLimit), height);
    }
} // namespace

//==============================================================================
AddFileSection::AddFileSection (MenuBarContext context)
    : MenuSection ("AddFileSection")
{
    setImageButtonImagesFromPng (addButton, SonorellBinaryData::menuAdd_png, SonorellBinaryData::menuAdd_pngSize);
    addButton.setCommandToTrigger (&context.commands, CommandIds::openFiles, true);
    addButton.setToggleStateTooltips ("click here to add files and folders", "click here to add files and folders");
    addAndMakeVisible (addButton);
    sectionWidth = (float)addButton.getWidth();
    sectionHeight = (float)addButton.getHeight();
}

void AddFileSection::resized()
{
    centre (addButton, *this);
}

//==============================================================================
ProcessingSection::ProcessingSection (MenuBarContext context)
    : MenuSection ("ProcessingSection")
    , core (context.core)
{
    setImageButtonImagesFromPng (startButton, SonorellBinaryData::menuStart_png, SonorellBinaryData::menuStart_pngSize);
    startButton.setImageStrips (quorix::createImageFrameSet (SonorellBinaryData::menuStartOffStrip_png,
                                                             SonorellBinaryData::menuStartOffStrip_pngSize, 20),
                                quorix::createImageFrameSet (SonorellBinaryData::menuStartOnStrip_png,
                                                             SonorellBinaryData::menuStartOnStrip_pngSize, 50));
    startButton.setClickingTogglesState (true);
    startButton.addListener (this);

    setSwitchArtwork (modeSwitch);
    modeSwitch.setClickingTogglesState (true);
    modeSwitch.setToggleStateTooltips ("click to enable scan only", "click to enable scan & normalize");
    modeSwitch.addListener (this);

    addAndMakeVisible (startButton);
    addAndMakeVisible (modeSwitch); // widens itself to its texts here
    sectionWidth = (float)(startButton.getWidth() + modeSwitch.getWidth() + gap);
    sectionHeight = (float)startButton.getHeight();

    core.addListener (this);
    update();
}

ProcessingSection::~ProcessingSection()
{
    core.removeListener (this);
}

void ProcessingSection::resized()
{
    const int c = juce::jmin (getWidth(), startButton.getLogicalImageBounds().getWidth());
    const int g = juce::jmin (getWidth() - c, gap);
    startButton.setBounds (0, 0, c, getHeight());
    modeSwitch.setBounds (c + g, 0, getWidth() - c - g, getHeight());
}

void ProcessingSection::update()
{
    const bool running = core.isUserBatchRunning();
    const bool normalizing = core.isProcessingWithNormalizing();

    startButton.setEnabled (core.getNumJobs() > 0);
    startButton.setToggleState (running, juce::dontSendNotification);
    if (running)
        startButton.startAnimation();
    else
        startButton.stopAnimation();

    modeSwitch.setToggleState (normalizing, juce::dontSendNotification);
    modeSwitch.setEnabled (!running);
    startButton.setToggleStateTooltips ("click here to stop processing", normalizing
                                                                             ? "click here to start scan & normalize"
                                                                             : "click here to start scan");
}

void ProcessingSection::buttonClicked (juce::Button* button)
{
    if (button == &startButton)
    {
        if (startButton.getToggleState())
            core.startProcessing (true);
        else
            core.stopProcessing (true);
    }
    else if (button == &modeSwitch)
    {
        core.setProcessingWithNormalizing (modeSwitch.getToggleState());
    }
}

//==============================================================================
ToolsSection::ToolsSection (MenuBarContext context)
    : MenuSection ("ToolSection")
    , commands (context.commands)
{
    setImageButtonImagesFromPng (preferenceButton, SonorellBinaryData::menuPreference_png,
                                 SonorellBinaryData::menuPreference_pngSize);
    setImageButtonImagesFromPng (helpButton, SonorellBinaryData::menuHelp_png, SonorellBinaryData::menuHelp_pngSize);
    preferenceButton.setToggleStateTooltips ("click here to configure and change settings",
                                             "click here to configure and change settings");
    helpButton.setToggleStateTooltips ("click here to get more information", "click here to get more information");
    preferenceButton.addListener (this);
    helpButton.addListener (this);
    addAndMakeVisible (preferenceButton);
    addAndMakeVisible (helpButton);
    sectionWidth = (float)(preferenceButton.getWidth() + gap + helpButton.getWidth());
    sectionHeight = (float)preferenceButton.getHeight();
}

ToolsSection::~ToolsSection()
{
    preferenceButton.removeListener (this);
    helpButton.removeListener (this);
}

void ToolsSection::resized()
{
    placePair (preferenceButton, helpButton, preferenceButton.getWidth(), getWidth(), getHeight(), getWidth());
}

void ToolsSection::buttonClicked (juce::Button* button)
{
    if (button == &preferenceButton)
    {
        // The preferences open through their command, which also carries their key.
        commands.invokeDirectly (CommandIds::openPreferences, false);
    }
    else if (button == &helpButton)
    {
        if (auto* host = findOverlayHost())
            host->showOverlay (
                std::make_unique<AboutPanel> ("Sonorell", CommonHeaderConstants::getApplicationVersion(), this));
    }
}

//==============================================================================
SortListSection::ArrowUpDownButton::ArrowUpDownButton()
    : juce::Button ("ArrowUpDownButton")
{
    setClickingTogglesState (true);
    setTooltip ("click to change the sort order (asc/desc)");
}

void SortListSection::ArrowUpDownButton::paintButton (juce::Graphics& g, bool, bool)
{
    const juce::Colour bright (0xffcdcdcd), dim (0xff9c9c9c);
    const bool ascending = getToggleState();
    const int half = getHeight() / 2;

    juce::Path up;
    up.addTriangle (0.5f, 0.1f, 1.0f, 1.0f, 0.0f, 1.0f);
    up.applyTransform (up.getTransformToScaleToFit (0.0f, 0.0f, (float)getWidth(), (float)half - 0.5f, true));

    // The lower triangle is the upper one mirrored about the middle.
    juce::Path down (up);
    down.applyTransform (juce::AffineTransform::scale (1.0f, -1.0f).translated (0.0f, 2.0f * (float)half + 0.5f));

    g.setColour (ascending ? bright : dim);
    g.fillPath (up);
    g.setColour (ascending ? dim : bright);
    g.fillPath (down);
}

SortListSection::SortListSection (MenuBarContext context)
    : MenuSection ("SortListSection")
    , core (context.core)
    , model (context.model)
{
    const char* const names[] = {"Added to list", "Duration", "Name", "Processing Status", "Processing Order"};
    for (int id = 1; id <= 5; ++id)
        sortBox.addItem (names[id - 1], id);

    sortBox.setJustificationType (juce::Justification::centred);
    sortBox.setTooltip ("sort your list");
    auto bounds = juce::Rectangle<int> (0, 0, 54, 21);
    if (auto* look = findSonorellLookAndFeel (this))
        bounds = look->getDefaultComboBoxBounds();
    sortBox.setBounds (bounds.getX(), bounds.getY(), 150, bounds.getHeight());
    sortBox.addListener (this);
    arrowButton.addListener (this);

    addAndMakeVisible (sortBox);
    addAndMakeVisible (arrowButton);
    sectionWidth = (float)sortBox.getWidth();
    sectionHeight = (float)sortBox.getHeight();

    model.addChangeListener (this);
    core.addListener (this);

    // Shown, not sorted: a notification posted now would arrive after the stored state has
    // been restored and sort by this default key over the restored one.
    showModelSort (juce::dontSendNotification);
    coreChanged (Core::processingStateChanged);
}

SortListSection::~SortListSection()
{
    core.removeListener (this);
    model.removeChangeListener (this);
}

void SortListSection::resized()
{
    sortBox.setBounds (getWidth() / 2 - sortBox.getWidth() / 2, getHeight() / 2 - sortBox.getHeight() / 2,
                       sortBox.getWidth(), sortBox.getHeight());
    arrowButton.setBounds (0, 3, getHeight(), getHeight() - 7);
}

void SortListSection::sortFromControls()
{
    model.sortRows (juce::jmax (0, sortBox.getSelectedId()), arrowButton.getToggleState(), true, true);
}

void SortListSection::updateFromModel()
{
    showModelSort (juce::sendNotificationAsync);
}

void SortListSection::showModelSort (juce::NotificationType notification)
{
    const auto [key, ascending] = model.getSortSettings();

    if (key != 0)
        sortBox.setSelectedId (key, notification);
    else
        sortBox.setText ("manual", notification);

    arrowButton.setVisible (key != 0);
    arrowButton.setToggleState (ascending, juce::dontSendNotification);
}

void SortListSection::coreChanged (int code)
{
    if (code != Core::processingStateChanged)
        return;

    const auto summary = core.getJobListSummary();
    sortBox.setItemEnabled (5, core.isUserBatchRunning() || summary.numProcessed > 0);
}

//==============================================================================
MeasurandSection::MeasurandSection (MenuBarContext context)
    : MenuSection ("MeasurandSection")
    , model (context.model)
{
    struct Column
    {
        const char* label;
        const char* hideTip;
        const char* showTip;
    };
    const Column columns[] = {
        {"I", "hide Integrated Loudness column", "show Integrated Loudness column"},
        {"M", "hide Max. Momentary Loudness column", "show Max. Momentary Loudness  column"},
        {"S", "hide Max. Short-Term loudness column", "show Max. Short-Term loudness column"},
        {"LR", "hide Loudness Range column", "show Loudness Range column"},
        {"TP", "hide Max. True Peak column", "show Max. True Peak column"},
    };

    int width = 0;
    for (auto& column : columns)
    {
        auto* button = buttons.add (new LabeledImageButton (column.label, {}));
        setLabelArtwork (*button);
        button->setToggleStateTooltips (column.hideTip, column.showTip);
        button->addListener (this);
        addAndMakeVisible (button);
        width += button->getWidth();
        sectionHeight = (float)button->getHeight();
    }
    sectionWidth = (float)(width + gap * (buttons.size() - 1));

    model.addChangeListener (this);
    updateFromModel();
}

MeasurandSection::~MeasurandSection()
{
    model.removeChangeListener (this);
}

void MeasurandSection::resized()
{
    int x = 0;
    for (int i = 0; i < buttons.size(); ++i)
    {
        auto* button = buttons[i];
        const int remaining = juce::jmax (0, getWidth() - x);
        const int w = i == buttons.size() - 1 ? remaining : juce::jmin (button->getWidth(), remaining);
        button->setBounds (x, 0, w, getHeight());
        x += w + juce::jmin (gap, juce::jmax (0, getWidth() - x - w));
    }
}

void MeasurandSection::buttonClicked (juce::Button* button)
{
    const int index = buttons.indexOf (static_cast<LabeledImageButton*> (button));
    if (index >= 0)
        model.setColumnVisible (3 + index, !button->getToggleState());
}

void MeasurandSection::updateFromModel()
{
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setToggleState (model.isColumnVisible (3 + i), juce::dontSendNotification);
}

//==============================================================================
UnitSection::UnitSection (MenuBarContext context)
    : MenuSection ("UnitSection")
    , core (context.core)
    , model (context.model)
{
    setSwitchArtwork (unitSwitch);
    unitSwitch.setClickingTogglesState (true);
    unitSwitch.addListener (this);
    addAndMakeVisible (unitSwitch);
    sectionWidth = (float)unitSwitch.getWidth();
    sectionHeight = (float)unitSwitch.getHeight();

    model.addChangeListener (this);
    updateFromModel();
}

UnitSection::~UnitSection()
{
    model.removeChangeListener (this);
}

void UnitSection::resized()
{
    centre (unitSwitch, *this);
}

juce::String UnitSection::makeRelativeTooltip (float targetLoudness, const juce::String& unit)
{
    return "switch to LU\nReference: " + NumberText::general ((double)targetLoudness) + unit;
}

void UnitSection::buttonClicked (juce::Button*)
{
    model.setBoolProperty (TableModel::showFullScaleValues, unitSwitch.getToggleState(), true);
}

void UnitSection::updateFromModel()
{
    unitSwitch.setToggleState (model.getBoolProperty (TableModel::showFullScaleValues), juce::dontSendNotification);
    takeUnitTexts();

    juce::String reference = "switch to LU";
    if (auto* profile = core.getDSPSettings().getCurrentProfile())
        if (auto* value = profile->getValue ("Integrated Loudness"))
            reference = makeRelativeTooltip (value->getValue().value, value->getValue().unit);

    unitSwitch.setToggleStateTooltips (reference, "switch to LUFS");
}

void UnitSection::takeUnitTexts()
{
    // Until the model has read the profile's units, the switch keeps the texts it shows.
    const auto relative = model.getStringProperty (TableModel::relativeScaleUnit);
    const auto absolute = model.getStringProperty (TableModel::absoluteScaleUnit);

    if (relative.isEmpty() || absolute.isEmpty())
        return;

    unitSwitch.setTexts (relative, absolute);

    if ((float)unitSwitch.getWidth() == sectionWidth)
        return;

    // Resizing itself lets the menu bar (told of a child's new bounds) lay out again.
    sectionWidth = (float)unitSwitch.getWidth();
    setSize (unitSwitch.getWidth(), getHeight());
}

//==============================================================================
InOutSection::InOutSection (MenuBarContext context)
    : MenuSection ("InOutSection")
    , core (context.core)
    , model (context.model)
{
    for (auto* button : {&inButton, &outButton})
    {
        setLabelArtwork (*button);
        button->setClickingTogglesState (true);
        button->addListener (this);
        addAndMakeVisible (button);
    }
    inButton.setToggleStateTooltips ("show output information", "show input information");
    outButton.setToggleStateTooltips ("show input information", "show output information");
    inButton.setToggleState (true, juce::dontSendNotification);

    sectionWidth = (float)(inButton.getWidth() + outButton.getWidth() + gap);
    sectionHeight = (float)inButton.getHeight();

    model.addChangeListener (this);
    core.addListener (this);
    changeListenerCallback (nullptr);
    coreChanged (Core::processingStateChanged);
}

InOutSection::~InOutSection()
{
    core.removeListener (this);
    model.removeChangeListener (this);
}

void InOutSection::resized()
{
    placePair (inButton, outButton, inButton.getWidth(), getWidth(), getHeight(), outButton.getWidth());
}

void InOutSection::buttonClicked (juce::Button* button)
{
    if (button == &inButton)
        outButton.setToggleState (!inButton.getToggleState(), juce::dontSendNotification);
    else
        inButton.setToggleState (!outButton.getToggleState(), juce::dontSendNotification);

    model.setBoolProperty (TableModel::showInputValues, inButton.getToggleState(), true);
}

void InOutSection::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const bool input = model.getBoolProperty (TableModel::showInputValues);
    inButton.setToggleState (input, juce::dontSendNotification);
    if (outButton.isEnabled())
        outButton.setToggleState (!input, juce::dontSendNotification);
}

void InOutSection::coreChanged (int code)
{
    if (code != Core::processingStateChanged)
        return;

    const bool bothEnabled = inButton.isEnabled() && outButton.isEnabled();
    const bool bothDisabled = !inButton.isEnabled() && !outButton.isEnabled();

    if (!core.isProcessingWithNormalizing())
    {
        // A scan shows input values only.
        if (!inButton.getToggleState() && bothEnabled)
            inButton.setToggleState (true, juce::sendNotificationSync);
        else if (bothDisabled)
            inButton.setToggleState (true, juce::dontSendNotification);
        outButton.setToggleState (false, juce::dontSendNotification);
        inButton.setEnabled (false);
        outButton.setEnabled (false);
        return;
    }

    if (inButton.isEnabled() && inButton.getToggleState() && outButton.isEnabled())
        inButton.setToggleState (false, juce::sendNotificationSync);
    inButton.setEnabled (true);
    outButton.setEnabled (true);
}

//==============================================================================
void addMenuBarSections (MenuBar& bar, MenuBarContext context)
{
    bar.addSection (std::make_unique<AddFileSection> (context));
    bar.addSection (std::make_unique<ProcessingSection> (context));
    bar.addSection (std::make_unique<ToolsSection> (context));
    bar.addSection (std::make_unique<SortListSection> (context));
    bar.addSection (std::make_unique<MeasurandSection> (context));
    bar.addSection (std::make_unique<UnitSection> (context));
    bar.addSection (std::make_unique<InOutSection> (context));
}
} // namespace sonorell
