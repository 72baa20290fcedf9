#pragma once

// JUCE's XML and JSON parsers recurse once per nesting level, so a text nested deep enough
// overflows the stack of whichever thread parses it (hosts may call us on threads with small
// stacks). Everything Zorbel reads is shallow, so text nested deeper than a small bound is
// treated as damaged before it ever reaches those parsers. The checks are linear scans that
// follow the parsers' own lexical rules closely enough never to undercount, under any process
// locale: JUCE's XML parser asks the C library which characters are white space and which may
// name a tag (iswspace, iswalnum), and those answers change with the locale a host sets.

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

/** Why a text is kept from JUCE's parsers. */
enum class Refusal
{
    none,
    tooDeep,        // nested deeper than the limit
    documentType,   // an XML document type declaration, whose entities could expand into anything
    localeMarkup,   // a character outside ASCII inside an XML tag, which JUCE reads by the locale
    pastTheEnd,     // an XML character reference at the very end, which JUCE reads beyond
    notUtf8,        // bytes that are not UTF-8, which JUCE's parsers decode loosely
};

/** The reason in words, for a log line: "nested deeper than 64 levels" ... */
juce::String describe (Refusal);

/** Whether the XML text may be handed to JUCE's parser: nothing in it lies deeper than the limit
    (the root is at depth 1), whatever the process locale, and it is UTF-8. Comments, CDATA
    sections, processing instructions, declarations and quoted attribute values are skipped; a
    text that ends inside one of them passes (the parser rejects it on its own). Outside tags,
    any character outside ASCII counts as white space, as some locale may have it; inside a tag
    (outside its quoted values), where it could be white space, part of a name or an illegal
    character that ends the tag, depending on the locale, it makes the text refused. */
Refusal xmlRefusal (const char* data, std::size_t size, int limit = maxNesting) noexcept;

/** Whether the JSON text may be handed to JUCE's parser: no object or array is nested deeper
    than the limit, and it is UTF-8. Strings in either kind of quotes (JUCE's parser takes both)
    are skipped, with their escapes. White space decides nothing here: where the locale does not
    take a character as white space, JUCE's parser stops at it. */
Refusal jsonRefusal (const char* data, std::size_t size, int limit = maxNesting) noexcept;

Refusal xmlRefusal (const juce::String& text, int limit = maxNesting) noexcept;
Refusal jsonRefusal (const juce::String& text, int limit = maxNesting) noexcept;

inline bool xmlNestingWithin (const char* data, std::size_t size, int limit = maxNesting) noexcept
{
    return xmlRefusal (data, size, limit) == Refusal::none;
}

inline bool jsonNestingWithin (const char* data, std::size_t size, int limit = maxNesting) noexcept
{
    return jsonRefusal (data, size, limit) == Refusal::none;
}

inline bool xmlNestingWithin (const juce::String& text, int limit = maxNesting) noexcept
{
    return xmlRefusal (text, limit) == Refusal::none;
}

inline bool jsonNestingWithin (const juce::String& text, int limit = maxNesting) noexcept
{
    return jsonRefusal (text, limit) == Refusal::none;
}

// The checks above run on any thread. The readers below log a refused text as
// "text: refused <source> — <reason>" when they are given a source to name (so, like every log
// call, never on the audio thread); without one, the caller reports it (or, for a text that may
// come many times a second, says it once).

/** juce::parseXML of the text, or null when it is refused or is not XML. */
std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, const juce::String& source = {});

/** The file read as juce::parseXML reads it (byte-order marks honoured), then parseXml, with
    the file's path as the source. */
std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file);

/** The text inside what juce::AudioProcessor::copyXmlToBinary writes (a magic number and the
    text's length, then the text), cut to the bytes there are; nothing for other data or an empty
    text. */
std::optional<std::string_view> binaryXmlText (const void* data, std::size_t size) noexcept;

/** juce::AudioProcessor::getXmlFromBinary, or null when the text inside is refused. */
std::unique_ptr<juce::XmlElement> xmlFromBinary (const void* data, int sizeInBytes, const juce::String& source = {});

/** juce::JSON::parse of the text; a void var when it is refused or is not JSON. */
juce::var parseJson (const juce::String& text, const juce::String& source = {});
} // namespace zorbel::text
