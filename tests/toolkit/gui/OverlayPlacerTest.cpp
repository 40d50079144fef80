#include "toolkit/components/OverlayPlacer.h"

#include "PopupTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using quorix::OverlayPlacer;
using namespace quorix::test;

/** Counts the clicks it receives and its own deletion. */
struct ClickCounter : juce::Component
{
    explicit ClickCounter (int* deletionsToCount = nullptr)
        : deletions (deletionsToCount)
    {
    }
    ~ClickCounter() override
    {
        if (deletions != nullptr)
            ++*deletions;
    }
    void mouseUp (const juce::MouseEvent&) override { ++clicks; }

    int clicks = 0;
    int* deletions;
};

/** Writes down where it was last placed, so that the place outlives the component. */
struct PlacementRecorder : juce::Component
{
    explicit PlacementRecorder (juce::Rectangle<int>& placeToWrite)
        : lastPlace (placeToWrite)
    {
    }
    void moved() override { lastPlace = getBounds(); }
    void resized() override { lastPlace = getBounds(); }

    juce::Rectangle<int>& lastPlace;
};

/** A content that can close its own overlay. */
struct SelfClosingContent : juce::Component, OverlayPlacer::Overlay
{
};

/** A desktop window at (100, 100), 400 x 300, covered by a component that counts clicks. */
class OverlayPlacerTest : public testing::Test
{
protected:
    OverlayPlacerTest()
    {
        parkPointer();
        window.setBounds (100, 100, 400, 300);
        below.setBounds (window.getLocalBounds());
        window.addAndMakeVisible (below);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    ~OverlayPlacerTest() override
    {
        runPostedMessages();
        window.removeFromDesktop();
    }

    /** Options that centre a 100 x 50 content in the parent and count onClose. */
    OverlayPlacer::Options centredOptions (int mode)
    {
        OverlayPlacer::Options options;
        options.mode = mode;
        options.getPlacement = [] (juce::Component& parent)
        { return OverlayPlacer::Placement (parent.getLocalBounds().withSizeKeepingCentre (100, 50)); };
        options.onClose = [this]
        { ++closeCalls; };
        return options;
    }

    /** Shows a new ClickCounter; its pointer stays valid while the overlay is open. */
    OverlayPlacer::Overlay showCounter (const OverlayPlacer::Options& options)
    {
        std::unique_ptr<juce::Component> content = std::make_unique<ClickCounter> (&contentDeletions);
        shownContent = static_cast<ClickCounter*> (content.get());
        return OverlayPlacer::show (content, &window, options);
    }

    bool waitUntilGone (const OverlayPlacer::Overlay& overlay)
    {
        return runUntil ([&overlay]
                         { return overlay.getContent() == nullptr; });
    }

    /** Whether the overlay goes: waits for it when expected to, else lets posted work run. */
    bool isGone (const OverlayPlacer::Overlay& overlay, bool expected)
    {
        if (expected)
            return waitUntilGone (overlay);
        runPostedMessages();
        return overlay.getContent() == nullptr;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::Component window;
    ClickCounter below;
    ClickCounter* shownContent = nullptr;
    int contentDeletions = 0;
    int closeCalls = 0;
};

TEST_F (OverlayPlacerTest, MissingContentPlacementOrParentGivesAnEmptyHandle)
{
    struct Case
    {
        const char* what;
        bool withContent, withPlacement, withParent;
    };
    for (const auto& c : {Case{"no content", false, true, true}, Case{"no placement function", true, false, true},
                          Case{"no parent", true, true, false}})
    {
        auto options = centredOptions (1);
        if (!c.withPlacement)
            options.getPlacement = nullptr;
        for (const auto animated : {false, true})
        {
            std::unique_ptr<juce::Component> content;
            if (c.withContent)
                content = std::make_unique<juce::Component>();
            auto* parent = c.withParent ? &window : nullptr;
            const auto overlay = animated ? OverlayPlacer::showAnimated (content, parent, options, {})
                                          : OverlayPlacer::show (content, parent, options);
            EXPECT_EQ (overlay.getContent(), nullptr) << c.what;
            EXPECT_EQ (content != nullptr, c.withContent) << c.what << ": the caller keeps the content";
            EXPECT_EQ (window.getNumChildComponents(), 1) << c.what;
        }
    }

    OverlayPlacer::Overlay empty; // an empty handle does nothing
    empty.updatePlacement();
    empty.close (false);
    EXPECT_EQ (empty.getContent(), nullptr);
}

TEST_F (OverlayPlacerTest, ContainerCoversTheParentAndFollowsItsSize)
{
    const auto overlay = showCounter (centredOptions (1));
    ASSERT_NE (overlay.getContent(), nullptr);
    auto* container = shownContent->getParentComponent();
    ASSERT_EQ (container->getParentComponent(), &window);
    EXPECT_EQ (window.getIndexOfChildComponent (container), 1) << "on top";
    EXPECT_TRUE (container->isAlwaysOnTop());
    EXPECT_EQ (container->getBounds(), window.getLocalBounds());
    EXPECT_EQ (shownContent->getBounds(), juce::Rectangle<int> (150, 125, 100, 50));
    EXPECT_TRUE (container->hasKeyboardFocus (false));

    window.setSize (600, 200);
    EXPECT_EQ (container->getBounds(), window.getLocalBounds());
    EXPECT_EQ (shownContent->getBounds(), juce::Rectangle<int> (250, 75, 100, 50));

    // Screen placements are converted into the parent's coordinates.
    auto options = centredOptions (1);
    options.getPlacement = [] (juce::Component&)
    { return OverlayPlacer::Placement::onScreen ({130, 140, 20, 10}); };
    std::unique_ptr<juce::Component> content = std::make_unique<juce::Component>();
    const auto screenPlaced = OverlayPlacer::show (content, &window, options);
    ASSERT_NE (screenPlaced.getContent(), nullptr);
    EXPECT_EQ (screenPlaced.getContent()->getBounds(), juce::Rectangle<int> (30, 40, 20, 10));
}

TEST_F (OverlayPlacerTest, ResizableWindowTakesTheContainerInItsContentComponent)
{
    juce::ResizableWindow resizable ("resizable", juce::Colours::black, false);
    resizable.setBounds (0, 0, 200, 100);
    std::unique_ptr<juce::Component> content = std::make_unique<juce::Component>();
    EXPECT_EQ (OverlayPlacer::show (content, &resizable, centredOptions (1)).getContent(), nullptr)
        << "a window without a content component counts as no parent";
    ASSERT_NE (content, nullptr);

    auto* inner = new juce::Component();
    resizable.setContentOwned (inner, false);
    const auto overlay = OverlayPlacer::show (content, &resizable, centredOptions (1));
    ASSERT_NE (overlay.getContent(), nullptr);
    EXPECT_EQ (overlay.getContent()->getParentComponent()->getParentComponent(), inner);
}

TEST_F (OverlayPlacerTest, ClicksBesideTheContentFollowTheMode)
{
    struct Case
    {
        int mode;
        bool reachesBelow;
        bool closes;
    };
    for (const auto& c : {Case{0, true, false}, Case{1, false, true}, Case{2, false, true}})
    {
        below.clicks = 0;
        closeCalls = 0;
        const auto overlay = showCounter (centredOptions (c.mode));
        clickAt (window, {20, 20});
        clickAt (window, {200, 150}); // on the content
        EXPECT_EQ (below.clicks, c.reachesBelow ? 1 : 0) << c.mode;
        if (!c.closes)
        {
            EXPECT_EQ (shownContent->clicks, 1) << c.mode;
        }
        EXPECT_EQ (isGone (overlay, c.closes), c.closes) << c.mode;
        EXPECT_EQ (closeCalls, c.closes ? 1 : 0) << c.mode;
        overlay.close (false);
        EXPECT_EQ (overlay.getContent(), nullptr);
    }
}

TEST_F (OverlayPlacerTest, KeysAndBackdropClicksAskShouldClose)
{
    struct Case
    {
        const char* what;
        int shouldCloseAnswer; // -1: no function
        juce::KeyPress key;
        bool click;
        bool closes;
    };
    const juce::KeyPress escape (juce::KeyPress::escapeKey);
    const juce::KeyPress shiftEscape (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0);
    const Case cases[] = {
        {"escape", -1, escape, false, true},
        {"shift escape", -1, shiftEscape, false, false},
        {"another key", -1, juce::KeyPress ('a'), false, false},
        {"backdrop click", -1, {}, true, true},
        {"escape refused", 0, escape, false, false},
        {"click refused", 0, {}, true, false},
        {"any key accepted", 1, juce::KeyPress ('a'), false, true},
    };
    for (const auto& c : cases)
    {
        closeCalls = 0;
        auto options = centredOptions (1);
        int asked = 0;
        if (c.shouldCloseAnswer >= 0)
            options.shouldClose = [&asked, &c] (const juce::MouseEvent* e, const juce::KeyPress* k)
            {
                ++asked;
                EXPECT_NE (e == nullptr, k == nullptr);
                return c.shouldCloseAnswer == 1;
            };
        const auto overlay = showCounter (options);
        if (c.click)
            clickAt (window, {20, 20});
        else
            pressKey (window, c.key);
        EXPECT_EQ (isGone (overlay, c.closes), c.closes) << c.what;
        EXPECT_EQ (closeCalls, c.closes ? 1 : 0) << c.what;
        EXPECT_EQ (asked, c.shouldCloseAnswer >= 0 ? 1 : 0) << c.what;
        overlay.close (false);
    }
}

TEST_F (OverlayPlacerTest, OnCloseRunsOnceWhateverClosesIt)
{
    // Without animation: several closes, then deletion after the current message.
    auto overlay = showCounter (centredOptions (1));
    const auto copy = overlay;
    overlay.close (true);
    EXPECT_NE (overlay.getContent(), nullptr) << "deleted after the current message";
    overlay.close (true);
    copy.close (false);
    EXPECT_TRUE (waitUntilGone (overlay));
    EXPECT_EQ (copy.getContent(), nullptr);
    EXPECT_EQ (closeCalls, 1);
    EXPECT_EQ (contentDeletions, 1);

    // Animated: closes during the fade, then the fade's end.
    closeCalls = 0;
    OverlayPlacer::Animation fade;
    fade.hiddenAlpha = 0.0f;
    fade.durationMs = 40;
    std::unique_ptr<juce::Component> content = std::make_unique<ClickCounter> (&contentDeletions);
    overlay = OverlayPlacer::showAnimated (content, &window, centredOptions (1), fade);
    ASSERT_NE (overlay.getContent(), nullptr);
    EXPECT_TRUE (runUntil ([&overlay]
                           { return overlay.getContent()->getAlpha() == 1.0f; }))
        << "faded in";
    overlay.close (true);
    overlay.close (true);
    EXPECT_EQ (closeCalls, 1) << "closing begins with the fade";
    EXPECT_NE (overlay.getContent(), nullptr);
    EXPECT_TRUE (runUntil ([&overlay]
                           { return overlay.getContent() == nullptr || overlay.getContent()->getAlpha() < 1.0f; }));
    EXPECT_TRUE (waitUntilGone (overlay));
    EXPECT_EQ (closeCalls, 1);
    EXPECT_EQ (contentDeletions, 2);
}

TEST_F (OverlayPlacerTest, AnimatedShowStartsAtTheOffsetAndEndsAtThePlacement)
{
    OverlayPlacer::Animation slide;
    slide.offsetY = 100;
    slide.width = 50;
    slide.height = 20;
    slide.durationMs = 40;
    juce::Rectangle<int> lastPlace;
    std::unique_ptr<juce::Component> content = std::make_unique<PlacementRecorder> (lastPlace);
    const auto overlay = OverlayPlacer::showAnimated (content, &window, centredOptions (1), slide);
    ASSERT_NE (overlay.getContent(), nullptr);
    EXPECT_EQ (overlay.getContent()->getBounds(), juce::Rectangle<int> (150, 225, 50, 20));
    const juce::Rectangle<int> target (150, 125, 100, 50);
    EXPECT_TRUE (runUntil ([&overlay, target]
                           { return overlay.getContent()->getBounds() == target; }));

    overlay.close (true); // slides back down before it goes
    EXPECT_NE (overlay.getContent(), nullptr);
    EXPECT_TRUE (waitUntilGone (overlay));
    // The slide ends where the show began, whatever the load: a busy machine may skip its
    // steps but never its end, while a close without the slide leaves the content in place.
    EXPECT_EQ (lastPlace, juce::Rectangle<int> (150, 225, 50, 20)) << "slid back before it went";
    EXPECT_EQ (closeCalls, 1);
}

TEST_F (OverlayPlacerTest, ContentInheritingOverlayClosesItself)
{
    auto* self = new SelfClosingContent();
    std::unique_ptr<juce::Component> content (self);
    const auto overlay = OverlayPlacer::show (content, &window, centredOptions (1));
    ASSERT_EQ (self->getContent(), overlay.getContent());
    ASSERT_NE (self->getContent(), nullptr);
    self->close (true);
    EXPECT_TRUE (waitUntilGone (overlay));
    EXPECT_EQ (closeCalls, 1);
}

TEST_F (OverlayPlacerTest, DeletedParentEndsTheOverlayOnce)
{
    auto parent = std::make_unique<juce::Component>();
    parent->setBounds (window.getLocalBounds());
    window.addAndMakeVisible (*parent);
    std::unique_ptr<juce::Component> content = std::make_unique<ClickCounter> (&contentDeletions);
    const auto overlay = OverlayPlacer::show (content, parent.get(), centredOptions (1));
    ASSERT_NE (overlay.getContent(), nullptr);

    parent.reset();
    EXPECT_EQ (closeCalls, 0) << "nothing runs inside the parent's destructor";
    EXPECT_TRUE (waitUntilGone (overlay));
    EXPECT_EQ (closeCalls, 1);
    EXPECT_EQ (contentDeletions, 1);
    overlay.updatePlacement(); // empty now: nothing happens
}
} // namespace
