#pragma once

#include "toolkit/values/SaveAndCancelableValue.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class Core;

namespace sonorell
{
class OverlayHost;

/** The preferences: a title, the tabs "General", "Scan & Normalize" and "Files & Reports"
    and the buttons "OK", "Apply" and "Cancel" (Escape). Every page edits copies of the
    settings; "Apply" and "OK" first ask every page to validate and write nothing unless
    all agree ("Edit setting" lists the pages' messages, one a line). "Cancel" and "OK"
    empty the host's preferences slot, which deletes the panel.

    The panel is built anew at each opening, shown in the host's preferences slot and
    placed by the host at getBoundsInHost. A 100 ms timer enables "Apply" exactly while
    some copy differs from the model. Thread: message thread. */
class CustomPreferencesPanel : public juce::Component, public juce::Button::Listener, public juce::Timer
{
public:
    /** The base of every page: forwards save, revertSave, cancel and hasChanged to the
        edit copies registered with it, in registration order. */
    class SaveAndCancelableComponent : public juce::Component, public quorix::SaveAndCancelable
    {
    public:
        explicit SaveAndCancelableComponent (const juce::String& name);
        ~SaveAndCancelableComponent() override;

        /** Appends child (not owned). */
        void addSaveAndCancelable (quorix::SaveAndCancelable* child);

        /** Removes every registration of child. */
        void removeSaveAndCancelable (quorix::SaveAndCancelable* child);

        void save() override;
        void revertSave() override;
        void cancel() override;

        /** Asks every child (no early exit); true when one has changed. */
        bool hasChanged() const override;

        /** Why the edits cannot be saved, or nothing when they can. */
        virtual std::optional<juce::String> validate();

    protected:
        /** The registered children, in registration order. */
        const juce::Array<quorix::SaveAndCancelable*>& getSaveAndCancelables() const noexcept { return children; }

    private:
        juce::CriticalSection childrenLock;
        juce::Array<quorix::SaveAndCancelable*> children;

        JUCE_DECLARE_NON_COPYABLE (SaveAndCancelableComponent)
    };

    /** Tab buttons over one page at a time; owns the pages and forwards to them. */
    class TabbedComponent : public SaveAndCancelableComponent, public juce::Button::Listener
    {
    public:
        TabbedComponent();
        ~TabbedComponent() override;

        /** Adds the page under tabName (its component name), with its tab button; the first
            page is shown at once. @returns the page. */
        SaveAndCancelableComponent* addPage (const juce::String& tabName, std::unique_ptr<SaveAndCancelableComponent> page);

        /** Shows the page whose name equals name ignoring case, fading it in. */
        void showPage (const juce::String& name);

        /** The pages' messages in page order, one a line, or nothing. */
        std::optional<juce::String> validate() override;

        const juce::OwnedArray<SaveAndCancelableComponent>& getPages() const noexcept { return pages; }
        const juce::OwnedArray<juce::TextButton>& getTabButtons() const noexcept { return tabButtons; }
        SaveAndCancelableComponent* getCurrentPage() const noexcept { return currentPage; }

        void paint (juce::Graphics& g) override;
        void resized() override;
        void buttonClicked (juce::Button* button) override;

    private:
        juce::OwnedArray<SaveAndCancelableComponent> pages;
        juce::OwnedArray<juce::TextButton> tabButtons;
        SaveAndCancelableComponent* currentPage = nullptr;
        juce::ComponentAnimator animator;

        JUCE_DECLARE_NON_COPYABLE (TabbedComponent)
    };

    /** Builds the panel with its pages over the host's Core. */
    explicit CustomPreferencesPanel (OverlayHost& host);
    ~CustomPreferencesPanel() override;

    /** Where the host puts the panel: 600 x 450, centred in hostArea (integer halves). */
    static juce::Rectangle<int> getBoundsInHost (juce::Rectangle<int> hostArea);

    /** The product's name as the title shows it. */
    static constexpr const char* productName = "Sonorell";

    TabbedComponent& getTabs() noexcept { return tabs; }
    juce::TextButton& getOkButton() noexcept { return okButton; }
    juce::TextButton& getApplyButton() noexcept { return applyButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

    /** The title's text as it is drawn. */
    const juce::AttributedString& getTitleText() const noexcept { return titleText; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** "Cancel" discards and closes; "Apply" validates and saves; "OK" validates, saves
        and closes. */
    void buttonClicked (juce::Button* button) override;

    /** Enables "Apply" exactly while an edit differs from the model, then lays out. */
    void timerCallback() override;

private:
    /** Validates every page; shows "Edit setting" and returns false when one refuses. */
    bool validatePages();
    void close();

    OverlayHost& host;
    juce::TextButton cancelButton{"Cancel"};
    juce::TextButton applyButton{"Apply"};
    juce::TextButton okButton{"OK"};
    juce::AttributedString titleText;
    juce::TextLayout titleLayout;
    TabbedComponent tabs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPreferencesPanel)
};
} // namespace sonorell
