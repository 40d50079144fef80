#pragma once

#include "toolkit/layout/MarkupToken.h"

#include <map>
#include <string>
#include <vector>

namespace quorix::Layout
{
class Section;
}

/** One attribute of layout markup ("size=[16 16]", "arrange=horizontal"): sets one
    property of the section named before it. Problems are reported with
    reportMarkupProblem at the attribute's line; the attribute still does what it can.
    Thread: message thread. */
struct Attribute
{
    virtual ~Attribute() = default;

    /** attributeToken's text selects the variant (for example "minSize" or "maxSize");
        values are the value tokens after named constants and expressions were replaced. */
    virtual void apply (quorix::Layout::Section& section, const Token& attributeToken, const std::vector<Token>& values) = 0;
};

/** "margin": a border of one, two or four numbers. */
struct MarginAttribute : Attribute
{
    void apply (quorix::Layout::Section&, const Token&, const std::vector<Token>&) override;
};

/** "padding": a border of one, two or four numbers. */
struct PaddingAttribute : Attribute
{
    void apply (quorix::Layout::Section&, const Token&, const std::vector<Token>&) override;
};

/** "size", "minSize", "maxSize": a pixel pair w, h. */
struct SizeAttribute : Attribute
{
    void apply (quorix::Layout::Section&, const Token&, const std::vector<Token>&) override;
};

/** "relativeSize", "minRelativeSize", "maxRelativeSize": a pair of fractions. */
struct RelativeSizeAttribute : Attribute
{
    void apply (quorix::Layout::Section&, const Token&, const std::vector<Token>&) override;
};

/** "width", "height" and their "min"/"max" forms: one pixel number. */
struct DimensionAttribute : Attribute
{
    void apply (quorix::Layout::Section&, const Token&, const std::vector<Token>&) override;
};

/** "relativeWidth", "relativeHeight" and their "min"/"max" forms: one fraction. */
struct RelativeDimensionAttribute : Attribute
{
    void apply (quorix::Layout::Section&, const Token&, const std::vector<Token>&) override;
};

/** "justification": one juce::Justification flag name ("centred", "topLeft", ...). */
struct JustificationAttribute : Attribute
{
    void apply (quorix::Layout::Section&, const Token&, const std::vector<Token>&) override;
};

/** "visibility": "visible", "hidden" or "collapsed". */
struct VisibilityAttribute : Attribute
{
    void apply (quorix::Layout::Section&, const Token&, const std::vector<Token>&) override;
};

/** "arrange": "horizontal" or "vertical" (basic arranger only). */
struct ArrangeAttribute : Attribute
{
    void apply (quorix::Layout::Section&, const Token&, const std::vector<Token>&) override;
};

/** "childSpacerSize": spacer size range (basic arranger only). */
struct ChildSpacerSizeAttribute : Attribute
{
    void apply (quorix::Layout::Section&, const Token&, const std::vector<Token>&) override;
};

/** "childSpacerPlacement": "inBetween", "before", "after", "beforeAndAfter", "all" (basic arranger only). */
struct ChildSpacerPlacementAttribute : Attribute
{
    void apply (quorix::Layout::Section&, const Token&, const std::vector<Token>&) override;
};

namespace quorix::Layout
{
/** Every attribute by name, filled on first use; the map owns the attributes until the
    program ends. Thread: message thread. */
std::map<std::string, Attribute*>& attributeRegistry();

/** The registered names in ascending byte order. */
std::vector<std::string> attributeNames();
} // namespace quorix::Layout
