#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <typeinfo>

namespace quorix
{
/** A slash-separated path expression that finds components in a tree (above all in
    drawables built from SVG documents).

    Steps: "*" any one level; "**" any level (as first step, any depth); "[type]" the exact
    dynamic type; "{name}" the component name; any other text the component ID; a leading
    "!" negates a type, name or ID step. An empty step never matches. Message thread only
    (it walks live component trees). */
class ComponentPath
{
public:
    /** One step of a path. */
    class Step
    {
    public:
        /** Kinds of key: by type, by name, by ID, and automatic (ID, else name, else type). */
        enum Kind
        {
            typeKind = 0,
            nameKind = 1,
            idKind = 2,
            automaticKind = 3
        };

        /** A step from its text (see the class comment). */
        explicit Step (const juce::String& text);

        /** A type step for the given type. */
        explicit Step (const std::type_info& type);

        /** A type step for the component's exact dynamic type. */
        explicit Step (const juce::Component& component);

        /** True when the text starts with "!". */
        bool isNegated() const;

        /** This step with a "!" in front, unless it has one already. */
        Step negated() const;

        /** typeKind, nameKind or idKind, read from the first character after any "!". */
        Kind getKind() const;

        /** The component's key of that kind: "[type]", "{name}", the ID, or for
            automaticKind the ID when set, else the name when set, else the type key. */
        static juce::String getKey (Kind kind, const juce::Component& component);

        /** Whether the component matches this step. */
        bool matches (const juce::Component& component) const;

        /** The parent's children that match, in child order. */
        juce::Array<juce::Component*> findMatchingChildren (const juce::Component& parent) const;

        const juce::String& getText() const noexcept { return text; }

    private:
        juce::String text;
    };

    /** An empty path (it finds the root alone). */
    ComponentPath() = default;

    /** Drops leading and trailing "/", then one step per piece between slashes (an empty
        piece between two slashes is an empty step, which never matches). */
    explicit ComponentPath (const juce::String& text);

    /** Appends a step. */
    ComponentPath& add (const Step& step);

    /** Appends "[text]" for typeKind and automaticKind, "{text}" for nameKind, the text
        itself for idKind. */
    ComponentPath& add (const juce::String& text, Step::Kind kind);

    /** The steps joined with "/". */
    juce::String toString() const;

    /** Every component the path reaches from root, nearer levels first. */
    juce::Array<juce::Component*> findAll (juce::Component& root) const;

    /** The first result of findAll, or null. */
    juce::Component* findFirst (juce::Component& root) const;

    /** The result of findAll when there is exactly one, else null. */
    juce::Component* findUnique (juce::Component& root) const;

    int getNumSteps() const noexcept { return steps.size(); }

private:
    void appendMatches (juce::Component& root, int firstStep, juce::Array<juce::Component*>& results) const;
    void appendAllDescendants (juce::Component& root, juce::Array<juce::Component*>& results) const;

    juce::Array<Step> steps;
};

/** Gives every visible fill and stroke of the drawable (itself and its descendant shapes
    and paths) a solid fill of colour. Invisible fills (fully transparent colours or
    gradients) stay as they are; visible gradients become solid. Message thread only. */
void recolourDrawable (juce::Drawable& drawable, juce::Colour colour);

/** Puts a BlurredPath with the shadow behind every path of the drawable, as the
    drawable's first children. A shadow of alpha 0 adds nothing. Message thread only. */
void addPathShadows (juce::Drawable& drawable, const juce::DropShadow& shadow);
} // namespace quorix
