#include "toolkit/layout/MarkupAttribute.h"

#include "toolkit/layout/BasicArranger.h"
#include "toolkit/layout/MarkupValueParsing.h"
#include "toolkit/layout/Section.h"

#include <memory>
#include <utility>

using quorix::Layout::BasicArranger;
using quorix::Layout::heightAxis;
using quorix::Layout::reportMarkupProblem;
using quorix::Layout::Section;
using quorix::Layout::Visibility;
using quorix::Layout::widthAxis;

namespace
{
/** The word of a word-valued attribute: the first token; a count other than one is reported.
    @returns null when there is no token at all. */
const Token* firstWord (const std::vector<Token>& values, int line, const std::string& countMessage)
{
    if (values.size() != 1)
        reportMarkupProblem (countMessage, line, true);
    return values.empty() ? nullptr : &values.front();
}

/** The section's basic arranger, or null after the warning that the setting needs one. */
BasicArranger* basicArrangerOrWarn (Section& section, const Token& attribute)
{
    if (auto* arranger = dynamic_cast<BasicArranger*> (section.getArranger()))
        return arranger;

    reportMarkupProblem ("setting '" + attribute.text + "' is only supported if the Section has an arranger of type BasicArranger",
                         attribute.line,
                         false);
    return nullptr;
}

/** min, max or plain variant of an attribute name such as "minWidth", "maxSize" or "size". */
enum class Kind
{
    plain,
    min,
    max
};

Kind kindOf (const std::string& name)
{
    if (name.rfind ("min", 0) == 0)
        return Kind::min;
    if (name.rfind ("max", 0) == 0)
        return Kind::max;
    return Kind::plain;
}

int axisOf (const std::string& name)
{
    return name.find ("eight") != std::string::npos ? heightAxis : widthAxis;
}

struct Registry
{
    Registry()
    {
        add<MarginAttribute> ("margin");
        add<PaddingAttribute> ("padding");
        for (auto* name : {"size", "minSize", "maxSize"})
            add<SizeAttribute> (name);
        for (auto* name : {"relativeSize", "minRelativeSize", "maxRelativeSize"})
            add<RelativeSizeAttribute> (name);
        for (auto* name : {"height", "minHeight", "maxHeight", "width", "minWidth", "maxWidth"})
            add<DimensionAttribute> (name);
        for (auto* name : {"relativeHeight", "minRelativeHeight", "maxRelativeHeight", "relativeWidth", "minRelativeWidth", "maxRelativeWidth"})
            add<RelativeDimensionAttribute> (name);
        add<JustificationAttribute> ("justification");
        add<ArrangeAttribute> ("arrange");
        add<ChildSpacerSizeAttribute> ("childSpacerSize");
        add<ChildSpacerPlacementAttribute> ("childSpacerPlacement");
        add<VisibilityAttribute> ("visibility");
    }

    ~Registry()
    {
        for (auto& entry : map)
            delete entry.second;
    }

    template <typename AttributeType>
    void add (const std::string& name)
    {
        auto attribute = std::make_unique<AttributeType>();
        auto& slot = map[name];
        delete slot;
        slot = attribute.release();
    }

    std::map<std::string, Attribute*> map;
};
} // namespace

void MarginAttribute::apply (Section& section, const Token& attribute, const std::vector<Token>& values)
{
    const auto b = quorix::Layout::parseBorder (values, attribute.line, attribute.text);
    section.setMargin (b.getTop(), b.getLeft(), b.getBottom(), b.getRight());
}

void PaddingAttribute::apply (Section& section, const Token& attribute, const std::vector<Token>& values)
{
    const auto b = quorix::Layout::parseBorder (values, attribute.line, attribute.text);
    section.setPadding (b.getTop(), b.getLeft(), b.getBottom(), b.getRight());
}

void SizeAttribute::apply (Section& section, const Token& attribute, const std::vector<Token>& values)
{
    const auto [w, h] = quorix::Layout::parsePair<int> (values, attribute.line, attribute.text);
    switch (kindOf (attribute.text))
    {
        case Kind::plain:
            section.setSize (w, h);
            break;
        case Kind::min:
            section.setMinSize (w, h);
            break;
        case Kind::max:
            section.setMaxSize (w, h);
            break;
    }
}

void RelativeSizeAttribute::apply (Section& section, const Token& attribute, const std::vector<Token>& values)
{
    const auto [w, h] = quorix::Layout::parsePair<float> (values, attribute.line, attribute.text);
    switch (kindOf (attribute.text))
    {
        case Kind::plain:
            section.setRelativeSize (w, h);
            break;
        case Kind::min:
            section.setMinRelativeSize (w, h);
            break;
        case Kind::max:
            section.setMaxRelativeSize (w, h);
            break;
    }
}

void DimensionAttribute::apply (Section& section, const Token& attribute, const std::vector<Token>& values)
{
    const auto v = quorix::Layout::parseScalar<int> (values, attribute.line, attribute.text);
    if (values.empty())
        return; // nothing to read: the count was reported, the limits stay

    const auto axis = axisOf (attribute.text);
    switch (kindOf (attribute.text))
    {
        case Kind::plain:
            axis == widthAxis ? section.setWidth (v) : section.setHeight (v);
            break;
        case Kind::min:
            axis == widthAxis ? section.setMinWidth (v) : section.setMinHeight (v);
            break;
        case Kind::max:
            axis == widthAxis ? section.setMaxWidth (v) : section.setMaxHeight (v);
            break;
    }
}

void RelativeDimensionAttribute::apply (Section& section, const Token& attribute, const std::vector<Token>& values)
{
    const auto v = quorix::Layout::parseScalar<float> (values, attribute.line, attribute.text);
    if (values.empty())
        return; // nothing to read: the count was reported, the limits stay

    const auto axis = axisOf (attribute.text);
    switch (kindOf (attribute.text))
    {
        case Kind::plain:
            axis == widthAxis ? section.setRelativeWidth (v) : section.setRelativeHeight (v);
            break;
        case Kind::min:
            axis == widthAxis ? section.setMinRelativeWidth (v) : section.setMinRelativeHeight (v);
            break;
        case Kind::max:
            axis == widthAxis ? section.setMaxRelativeWidth (v) : section.setMaxRelativeHeight (v);
            break;
    }
}

void JustificationAttribute::apply (Section& section, const Token& attribute, const std::vector<Token>& values)
{
    static const std::map<std::string, int> words{
        {"left", 1}, {"right", 2}, {"horizontallyCentred", 4}, {"top", 8}, {"bottom", 16}, {"verticallyCentred", 32}, {"centred", 36}, {"centredLeft", 33}, {"centredRight", 34}, {"centredTop", 12}, {"centredBottom", 20}, {"topLeft", 9}, {"topRight", 10}, {"bottomLeft", 17}, {"bottomRight", 18}};

    const auto* word = firstWord (values, attribute.line, "invalid element count for juce::Justification");
    if (word == nullptr)
        return;

    auto flags = 0;
    if (auto it = words.find (word->text); it != words.end())
        flags = it->second;
    else
        reportMarkupProblem ("invalid value '" + word->text + "' for juce::Justification", attribute.line, true);

    section.setJustification (juce::Justification (flags));
}

void VisibilityAttribute::apply (Section& section, const Token& attribute, const std::vector<Token>& values)
{
    static const std::map<std::string, Visibility> words{
        {"visible", Visibility::visible}, {"hidden", Visibility::hidden}, {"collapsed", Visibility::collapsed}};

    const auto* word = firstWord (values, attribute.line, "invalid element count for quorix::Layout::Visibility");
    if (word == nullptr)
        return;

    auto visibility = Visibility::visible;
    if (auto it = words.find (word->text); it != words.end())
        visibility = it->second;
    else
        reportMarkupProblem ("invalid value '" + word->text + "' for quorix::Layout::Visibility", attribute.line, true);

    section.setVisibility (visibility);
}

void ArrangeAttribute::apply (Section& section, const Token& attribute, const std::vector<Token>& values)
{
    auto* arranger = basicArrangerOrWarn (section, attribute);
    if (arranger == nullptr)
        return;

    const auto* word = firstWord (values, attribute.line, "invalid element count for '" + attribute.text + "'");
    if (word == nullptr)
        return;

    if (word->text == "horizontal")
        arranger->setOrientation (BasicArranger::horizontal);
    else if (word->text == "vertical")
        arranger->setOrientation (BasicArranger::vertical);
    else
        reportMarkupProblem ("invalid value '" + word->text + "' for '" + attribute.text + "'", word->line, true);
}

void ChildSpacerSizeAttribute::apply (Section& section, const Token& attribute, const std::vector<Token>& values)
{
    auto* arranger = basicArrangerOrWarn (section, attribute);
    if (arranger == nullptr)
        return;

    const auto range = quorix::Layout::parseRange (values, attribute.line, attribute.text);
    arranger->setChildSpacerSize (range.getStart(), range.getEnd());

    if (range.getEnd() > 0 && arranger->getChildSpacerPlacement() == 0)
        arranger->setChildSpacerPlacement (BasicArranger::spacerInBetween);
}

void ChildSpacerPlacementAttribute::apply (Section& section, const Token& attribute, const std::vector<Token>& values)
{
    static const std::map<std::string, int> words{
        {"inBetween", 1}, {"before", 2}, {"after", 4}, {"beforeAndAfter", 6}, {"all", 7}};

    auto* arranger = basicArrangerOrWarn (section, attribute);
    if (arranger == nullptr)
        return;

    if (values.empty())
    {
        reportMarkupProblem ("invalid element count for '" + attribute.text + "'", attribute.line, true);
        arranger->setChildSpacerPlacement (0);
        return;
    }

    auto placement = 0;
    for (auto& token : values)
    {
        if (auto it = words.find (token.text); it != words.end())
            placement |= it->second;
        else
            reportMarkupProblem ("invalid value '" + token.text + "' for '" + attribute.text + "'", attribute.line, true);
    }
    arranger->setChildSpacerPlacement (placement);
}

namespace quorix::Layout
{
std::map<std::string, Attribute*>& attributeRegistry()
{
    static Registry registry;
    return registry.map;
}

std::vector<std::string> attributeNames()
{
    std::vector<std::string> names;
    for (auto& entry : attributeRegistry())
        names.push_back (entry.first);
    return names;
}
} // namespace quorix::Layout
