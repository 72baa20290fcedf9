#pragma once

// JUCE's XML and JSON parsers recurse once per nesting level, so a text nested deep enough
// overflows the stack of whichever thread parses it (hosts may call us on threads with small
// stacks). Everything Zorbel reads is shallow, so text nested deeper than a small bound is
// treated as damaged before it ever reaches those parsers. The checks are linear scans that
// follow the parsers' own lexical rules closely enough never to undercount.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace zorbel::text
{
/** Deeper than anything Zorbel writes or reads (its own files nest three or four levels, preset
    formats a handful), and shallow enough for any thread's stack. */
constexpr int maxNesting = 64;

/** True when no element of the XML text lies deeper than the limit (the root is at depth 1). Comments, CDATA
    sections, processing instructions, declarations and quoted attribute values are skipped;
    a text that ends inside one of them passes (the parser rejects it on its own). */
bool xmlNestingWithin (const char* data, std::size_t size, int limit = maxNesting) noexcept;

/** True when no object or array of the JSON text is nested deeper than the limit. Strings in
    either kind of quotes (JUCE's parser takes both) are skipped, with their escapes. */
bool jsonNestingWithin (const char* data, std::size_t size, int limit = maxNesting) noexcept;

bool xmlNestingWithin (const juce::String& text, int limit = maxNesting) noexcept;
bool jsonNestingWithin (const juce::String& text, int limit = maxNesting) noexcept;

/** juce::parseXML of the text, or null when it is nested too deeply or is not XML. */
std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text);

/** The file read as juce::parseXML reads it (byte-order marks honoured), then parseXml. */
std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file);

/** The text inside what juce::AudioProcessor::copyXmlToBinary writes (a magic number and the
    text's length, then the text), cut to the bytes there are; nothing for other data or an empty
    text. */
std::optional<std::string_view> binaryXmlText (const void* data, std::size_t size) noexcept;

/** juce::AudioProcessor::getXmlFromBinary, or null when the text inside is nested too deeply. */
std::unique_ptr<juce::XmlElement> xmlFromBinary (const void* data, int sizeInBytes);

/** juce::JSON::parse of the text; a void var when it is nested too deeply or is not JSON. */
juce::var parseJson (const juce::String& text);
} // namespace zorbel::text
