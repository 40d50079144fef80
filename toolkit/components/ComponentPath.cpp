#include "toolkit/components/ComponentPath.h"

#include "toolkit/components/BlurredPath.h"
#include "toolkit/components/ComponentOwnedObjectDeleteHelper.h"

namespace quorix
{
namespace
{
    const juce::String anyLevel ("*");
    const juce::String anyDepth ("**");

    juce::String typeKey (const std::type_info& type)
    {
        return "[" + juce::String (type.name()) + "]";
    }

    bool isVisibleFill (const juce::FillType& fill)
    {
        if (fill.isGradient())
        {
            const auto& gradient = *fill.gradient;
            for (int i = 0; i < gradient.getNumColours(); ++i)
                if (!gradient.getColour (i).isTransparent())
                    return true;
            return false;
        }
        return !fill.colour.isTransparent();
    }
} // namespace

ComponentPath::Step::Step (const juce::String& textToUse)
    : text (textToUse)
{
}

ComponentPath::Step::Step (const std::type_info& type)
    : text (typeKey (type))
{
}

ComponentPath::Step::Step (const juce::Component& component)
    : text (typeKey (typeid (component)))
{
}

bool ComponentPath::Step::isNegated() const
{
    return text.startsWithChar ('!');
}

ComponentPath::Step ComponentPath::Step::negated() const
{
    return isNegated() ? *this : Step ("!" + text);
}

ComponentPath::Step::Kind ComponentPath::Step::getKind() const
{
    const auto first = text.trimCharactersAtStart ("!")[0];
    if (first == '[')
        return typeKind;
    if (first == '{')
        return nameKind;
    return idKind;
}

juce::String ComponentPath::Step::getKey (Kind kind, const juce::Component& component)
{
    switch (kind)
    {
        case typeKind:
            return typeKey (typeid (component));
        case nameKind:
            return "{" + component.getName() + "}";
        case idKind:
            return component.getComponentID();
        case automaticKind:
            break;
    }

    if (component.getComponentID().isNotEmpty())
        return component.getComponentID();
    if (component.getName().isNotEmpty())
        return "{" + component.getName() + "}";
    return typeKey (typeid (component));
}

bool ComponentPath::Step::matches (const juce::Component& component) const
{
    if (text.isEmpty())
        return false;
    if (text == anyLevel || text == anyDepth)
        return true;

    const auto key = getKey (getKind(), component);
    if (isNegated())
        return key != text.trimCharactersAtStart ("!");
    return key == text;
}

juce::Array<juce::Component*> ComponentPath::Step::findMatchingChildren (const juce::Component& parent) const
{
    juce::Array<juce::Component*> matching;
    for (auto* child : parent.getChildren())
        if (matches (*child))
            matching.add (child);
    return matching;
}

ComponentPath::ComponentPath (const juce::String& text)
{
    const auto trimmed = text.trimCharactersAtStart ("/").trimCharactersAtEnd ("/");
    if (trimmed.isEmpty())
        return;

    juce::StringArray pieces;
    pieces.addTokens (trimmed, "/", {});
    for (const auto& piece : pieces)
        steps.add (Step (piece));
}

ComponentPath& ComponentPath::add (const Step& step)
{
    steps.add (step);
    return *this;
}

ComponentPath& ComponentPath::add (const juce::String& text, Step::Kind kind)
{
    switch (kind)
    {
        case Step::nameKind:
            return add (Step ("{" + text + "}"));
        case Step::idKind:
            return add (Step (text));
        case Step::typeKind:
        case Step::automaticKind:
            break;
    }
    return add (Step ("[" + text + "]"));
}

juce::String ComponentPath::toString() const
{
    juce::StringArray texts;
    for (const auto& step : steps)
        texts.add (step.getText());
    return texts.joinIntoString ("/");
}

juce::Array<juce::Component*> ComponentPath::findAll (juce::Component& root) const
{
    juce::Array<juce::Component*> results;
    appendMatches (root, 0, results);
    return results;
}

juce::Component* ComponentPath::findFirst (juce::Component& root) const
{
    const auto results = findAll (root);
    return results.isEmpty() ? nullptr : results.getFirst();
}

juce::Component* ComponentPath::findUnique (juce::Component& root) const
{
    const auto results = findAll (root);
    return results.size() == 1 ? results.getFirst() : nullptr;
}

void ComponentPath::appendAllDescendants (juce::Component& root, juce::Array<juce::Component*>& results) const
{
    for (auto* child : root.getChildren())
        results.add (child);
    for (auto* child : root.getChildren())
        appendAllDescendants (*child, results);
}

void ComponentPath::appendMatches (juce::Component& root, int firstStep, juce::Array<juce::Component*>& results) const
{
    const auto numLeft = steps.size() - firstStep;
    if (numLeft <= 0)
    {
        results.add (&root);
        return;
    }

    const auto& step = steps.getReference (firstStep);
    if (step.getText() != anyDepth)
    {
        for (auto* child : step.findMatchingChildren (root))
            appendMatches (*child, firstStep + 1, results);
        return;
    }

    if (numLeft == 1)
    {
        appendAllDescendants (root, results);
        return;
    }

    // "**" then a step: the matches nearest to the root on every branch, not looking inside a match.
    const auto& next = steps.getReference (firstStep + 1);
    juce::Array<juce::Component*> others;
    for (auto* child : root.getChildren())
    {
        if (next.matches (*child))
            appendMatches (*child, firstStep + 2, results);
        else
            others.add (child);
    }
    for (auto* child : others)
        appendMatches (*child, firstStep, results);
}

void recolourDrawable (juce::Drawable& drawable, juce::Colour colour)
{
    juce::Array<juce::Component*> shapes;
    if (dynamic_cast<juce::DrawableShape*> (&drawable) != nullptr)
        shapes.add (&drawable);

    for (const auto& type : {&typeid (juce::DrawableShape), &typeid (juce::DrawablePath)})
        shapes.addArray (ComponentPath().add (ComponentPath::Step (anyDepth)).add (ComponentPath::Step (*type)).findAll (drawable));

    const juce::FillType solid (colour);
    for (auto* component : shapes)
    {
        if (auto* shape = dynamic_cast<juce::DrawableShape*> (component))
        {
            if (isVisibleFill (shape->getFill()))
                shape->setFill (solid);
            if (isVisibleFill (shape->getStrokeFill()))
                shape->setStrokeFill (solid);
        }
    }
}

void addPathShadows (juce::Drawable& drawable, const juce::DropShadow& shadow)
{
    if (shadow.colour.getAlpha() == 0)
        return;

    const auto paths = ComponentPath().add (ComponentPath::Step (anyDepth)).add (ComponentPath::Step (typeid (juce::DrawablePath))).findAll (drawable);

    for (auto* component : paths)
    {
        auto* drawablePath = static_cast<juce::DrawablePath*> (component);
        auto blurred = std::make_unique<BlurredPath> (drawablePath->getPath(), shadow);
        blurred->setVisible (true);
        drawable.addChildComponent (blurred.get(), 0);

        // A composite deletes its children; any other drawable gets the shadow tied to it.
        if (dynamic_cast<juce::DrawableComposite*> (&drawable) != nullptr)
            blurred.release();
        else
            attachOwnedObject<juce::Component> (false, drawable, std::move (blurred));
    }
}
} // namespace quorix
