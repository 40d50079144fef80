#pragma once

#include "toolkit/layout/MarkupToken.h"

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

namespace quorix::Layout
{
class Section;

/** Builds sections from markup below root: one new child per section name, in markup
    order and nesting; attributes are applied to the section named before them. Sections
    are always added, never reused. Afterwards the section current at the end (root when
    the braces balance) is laid out with setBounds (getBoundsWithRequiredSize()). An empty
    markup changes nothing. Problems are reported line by line on the debug output; the
    walk never stops early and never acts on a missing section. Thread: message thread. */
void applySectionMarkup (std::string markup, Section& root, const std::map<std::string, std::string>& constants);

/** Expression scope whose symbols are the named constants; each constant's text is parsed
    as a formula. Only min, max, sin, cos, tan and abs are available as functions. */
class ConstantsScope : public juce::Expression::Scope
{
public:
    explicit ConstantsScope (const std::map<std::string, std::string>& constantsToUse)
        : constants (&constantsToUse)
    {
    }
    ~ConstantsScope() override = default;

    /** @throws std::invalid_argument (with the symbol's text) when the symbol is not a
                constant or its text is not a formula. */
    juce::Expression getSymbolValue (const juce::String& symbol) const override;

private:
    const std::map<std::string, std::string>* constants;
};
} // namespace quorix::Layout

/** The value tokens with named constants replaced by their (tokenized, classified and
    expanded) value text and expressions evaluated into number words. Tokens from a
    constant carry the naming word's line and the constants' names in constantChain.
    A constant met again while its own value is being expanded is dropped with an error;
    an expression with an unknown symbol or that does not parse is dropped with an error.
    Thread: message thread (problem lines go to the debug output). */
std::vector<Token> expandConstants (const std::vector<Token>& tokens, const std::map<std::string, std::string>& constants);
