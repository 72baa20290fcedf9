// Linear nesting checks in front of JUCE's recursive XML and JSON parsers. Each follows the
// parser's own reading of the text (where a quoted value may start, what closes an element),
// because a check that reads quotes differently from the parser could be led to skip nesting
// that the parser then descends into. Where the parser's reading depends on the process locale,
// the check takes the reading that descends furthest, or refuses the text when no one reading
// covers all locales.
#include "base/TextNesting.h"

#include "base/Log.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

namespace zorbel::text
{
namespace
{
bool isXmlIdentifierChar (char c) noexcept
{
    // JUCE's XmlIdentifierChars in ASCII: letters, digits and "_-:.". Beyond ASCII JUCE asks
    // iswalnum, which the locale answers: in "C" no such character names anything.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || c == '_' || c == '-' || c == ':' || c == '.';
}

/** A byte of a character outside ASCII. JUCE decodes the character, then asks the C library
    what it is: white space to iswspace under a UTF-8 locale (U+3000, U+2028, U+1680, U+205F,
    U+2000 to U+200A ...), but not under "C"; a letter to iswalnum under one, not the other. */
bool isBeyondAscii (char c) noexcept
{
    return (unsigned char) c >= 0x80;
}

/** Valid UTF-8 up to its size or first zero byte. JUCE's parsers decode whatever bytes they are
    given without checking them: an overlong form such as C0 BC reads as '<', and a lead byte
    steps over the bytes that should follow it, ASCII ones (a closing quote, a '<') included.
    Only in valid UTF-8 is every ASCII byte the character it looks like, as these checks read it.
    Texts read from files are valid already (JUCE reads other bytes as Windows-1252); raw blocks
    such as a saved state are not. (JUCE's own CharPointer_UTF8::isValidString lets a lead byte
    through without looking at the form of the bytes after it.) */
bool isUtf8 (const char* data, std::size_t size) noexcept
{
    for (std::size_t i = 0; i < size && data[i] != 0;)
    {
        const auto lead = (unsigned char) data[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        std::size_t following = 0;
        juce::uint32 code = 0, smallest = 0;

        if (lead >= 0xc2 && lead <= 0xdf)       { following = 1; code = lead & 0x1fu; smallest = 0x80; }
        else if (lead >= 0xe0 && lead <= 0xef)  { following = 2; code = lead & 0x0fu; smallest = 0x800; }
        else if (lead >= 0xf0 && lead <= 0xf4)  { following = 3; code = lead & 0x07u; smallest = 0x10000; }
        else                                    return false;

        if (size - i <= following)
            return false;

        for (std::size_t k = 1; k <= following; ++k)
        {
            const auto next = (unsigned char) data[i + k];

            if ((next & 0xc0) != 0x80)
                return false;

            code = (code << 6) | (next & 0x3fu);
        }

        if (code < smallest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;

        i += following + 1;
    }

    return true;
}

bool isHexDigit (char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isWhitespace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

/** A read position in text that ends at its size or at its first zero byte, as a juce::String
    made from it would. */
struct Cursor
{
    const char* data;
    std::size_t size;
    std::size_t pos = 0;

    bool atEnd() const noexcept             { return pos >= size || data[pos] == 0; }
    char peek (std::size_t ahead = 0) const noexcept
    {
        for (std::size_t i = 0; i <= ahead; ++i)
            if (pos + i >= size || data[pos + i] == 0)
                return 0;
        return data[pos + ahead];
    }

    bool startsWith (const char* text, bool ignoreCase = false) const noexcept
    {
        for (std::size_t i = 0; text[i] != 0; ++i)
        {
            const auto c = peek (i);

            if (c != text[i] && ! (ignoreCase && c >= 'A' && c <= 'Z' && c - 'A' + 'a' == text[i]))
                return false;
        }
        return true;
    }

    /** Moves past the next occurrence of the text; false (and to the end) when there is none. */
    bool skipPast (const char* text) noexcept
    {
        const auto length = std::strlen (text);

        for (; ! atEnd(); ++pos)
        {
            if (startsWith (text))
            {
                pos += length;
                return true;
            }
        }
        return false;
    }

    /** Offset of the next occurrence of the character, or -1. */
    std::ptrdiff_t find (char c) const noexcept
    {
        for (auto i = pos; i < size && data[i] != 0; ++i)
            if (data[i] == c)
                return (std::ptrdiff_t) (i - pos);
        return -1;
    }

    /** White space, comments and processing instructions, as the XML parser skips them. With
        beyondAscii, a character outside ASCII counts as white space too, as some locale has it
        (where the reading that skips it is the one that reads the most markup). */
    void skipXmlSpace (bool beyondAscii) noexcept
    {
        for (;;)
        {
            while (! atEnd() && (isWhitespace (peek()) || (beyondAscii && isBeyondAscii (peek()))))
                ++pos;

            if (startsWith ("<!--"))
            {
                pos += 4;
                skipPast ("-->");
            }
            else if (startsWith ("<?"))
            {
                pos += 2;
                skipPast ("?>");
            }
            else
                return;
        }
    }
};

/** Walks XML the way juce::XmlDocument descends into it, keeping only the depth: the number of
    elements on the path from the root, an element without children included, which is how
    deep the parser recurses. JUCE goes on after most errors, so this does too; where JUCE
    stops reading altogether, so does this. */
class XmlScanner
{
public:
    XmlScanner (const char* data, std::size_t size, int maxDepth) noexcept
        : in { data, size }, limit (maxDepth) {}

    /** Why the last document or sequence was refused. */
    Refusal refusal = Refusal::tooDeep;

    bool document() noexcept
    {
        // JUCE looks for the declaration after white space, and under a UTF-8 locale U+2028 is
        // white space to it.
        in.skipXmlSpace (true);

        // A document type declaration can define entities that expand into elements, and into
        // each other; nothing Zorbel reads has one, so a text that does is refused.
        if (in.startsWith ("<!DOCTYPE"))
        {
            refusal = Refusal::documentType;
            return false;
        }

        if (in.peek() != '<')
            return true;

        ++in.pos;

        switch (startTag())
        {
            case Tag::opens:    return 1 <= limit && children (1) != Result::tooDeep;
            case Tag::closed:
            case Tag::end:      return 1 <= limit;
            case Tag::missing:  return true;
            case Tag::overrun:  return false;
        }
        return true;
    }

    /** The elements an entity's text expands into, read one after another at the depth of the
        element holding the entity. */
    bool sequence (int depth) noexcept
    {
        for (;;)
        {
            in.skipXmlSpace (true);

            if (in.peek() != '<')
                return true;

            ++in.pos;

            switch (startTag())
            {
                case Tag::opens:
                    if (depth + 1 > limit)
                        return false;
                    if (auto r = children (depth + 1); r != Result::closed)
                        return r != Result::tooDeep;
                    break;
                case Tag::closed:
                    if (depth + 1 > limit)
                        return false;
                    break;
                case Tag::end:      return depth + 1 <= limit;
                case Tag::missing:  return true;
                case Tag::overrun:  return false;
            }
        }
    }

private:
    enum class Tag { opens, closed, missing, end, overrun };
    enum class Result { closed, end, tooDeep };

    Cursor in;
    const int limit;

    /** The children of an element at the given depth, up to its close; nested elements are
        followed with a counter rather than recursion. */
    Result children (int depth) noexcept
    {
        for (const auto base = depth; depth >= base;)
        {
            // Between elements the locale changes nothing that matters here: a character that
            // is not white space to the parser starts a text, which runs to the same '<'.
            const auto beforeSpace = in.pos;
            in.skipXmlSpace (true);

            if (in.atEnd())
                return Result::end;

            if (in.peek() == '<')
            {
                if (in.peek (1) == '/')
                {
                    const auto close = in.find ('>');

                    if (close < 0)
                        return Result::end;

                    in.pos += (std::size_t) close + 1;
                    --depth;
                }
                else if (in.startsWith ("<![CDATA["))
                {
                    in.pos += 9;

                    if (! in.skipPast ("]]>"))
                        return Result::end;
                }
                else
                {
                    ++in.pos;

                    switch (startTag())
                    {
                        case Tag::opens:
                            if (++depth > limit)
                                return Result::tooDeep;
                            break;
                        case Tag::closed:
                            if (depth + 1 > limit)
                                return Result::tooDeep;
                            break;
                        case Tag::missing:  --depth; break; // the parser gives up on the holder
                        case Tag::end:      return depth + 1 > limit ? Result::tooDeep : Result::end;
                        case Tag::overrun:  return Result::tooDeep;
                    }
                }
                continue;
            }

            in.pos = beforeSpace;

            if (auto r = text (depth); r != Result::closed)
                return r;
        }

        return Result::closed;
    }

    /** A run of character data, up to the next markup. */
    Result text (int depth) noexcept
    {
        for (;;)
        {
            if (in.atEnd())
                return Result::end;

            const auto c = in.peek();

            if (c == '<')
            {
                if (! in.startsWith ("<!--"))
                    return Result::closed;

                in.pos += 4;

                if (! in.skipPast ("-->"))
                    return Result::end;
            }
            else if (c == '&')
            {
                if (auto r = entity (depth, true); r != Result::closed)
                    return r;
            }
            else
            {
                while (! in.atEnd() && in.peek() != '<' && in.peek() != '&')
                    ++in.pos;
            }
        }
    }

    /** An entity reference from its '&'. JUCE takes an unknown name as literal text and, in
        character data, parses a name that starts with '<' as elements. */
    Result entity (int depth, bool inCharacterData) noexcept
    {
        ++in.pos;

        for (auto* known : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (in.startsWith (known, true))
            {
                in.pos += std::strlen (known);
                return Result::closed;
            }
        }

        if (in.peek() == '#')
        {
            ++in.pos;

            if (in.peek() == 'x' || in.peek() == 'X')
            {
                ++in.pos;

                for (int digits = 0; in.peek() != ';'; ++in.pos)
                    if (! isHexDigit (in.peek()) || ++digits > 8)
                        break;

                // JUCE steps over the character that ended the digits, even the terminator,
                // and reads on beyond the text.
                if (in.atEnd())
                {
                    refusal = Refusal::pastTheEnd;
                    return Result::tooDeep;
                }

                ++in.pos;
            }
            else if (in.peek() >= '0' && in.peek() <= '9')
            {
                for (int digits = 0;; ++in.pos)
                {
                    if (in.atEnd())
                        return Result::end;
                    if (in.peek() == ';' || ++digits > 12)
                        break;
                }

                ++in.pos;
            }

            return Result::closed;
        }

        const auto semicolon = in.find (';');

        if (semicolon < 0)
            return Result::end;

        const auto* name = in.data + in.pos;
        in.pos += (std::size_t) semicolon + 1;

        if (inCharacterData && semicolon > 1 && name[0] == '<')
        {
            XmlScanner expansion (name, (std::size_t) semicolon, limit);

            if (! expansion.sequence (depth))
            {
                refusal = expansion.refusal;
                return Result::tooDeep;
            }
        }

        return Result::closed;
    }

    /** True (and the text refused) at a character outside ASCII inside a tag. There the
        parser's reading forks with the locale: as white space the tag goes on, as part of a name
        it goes on differently, and as an illegal character it ends the element, its attributes
        then read as text, where their quotes hide nothing. No one reading covers the others. */
    bool unclearInTag() noexcept
    {
        if (in.atEnd() || ! isBeyondAscii (in.peek()))
            return false;

        refusal = Refusal::localeMarkup;
        return true;
    }

    /** A start tag from just after its '<': the name, then attributes with quoted values. */
    Tag startTag() noexcept
    {
        in.skipXmlSpace (false);

        if (unclearInTag())
            return Tag::overrun;

        if (in.atEnd() || ! isXmlIdentifierChar (in.peek()))
            return Tag::missing;

        while (! in.atEnd() && isXmlIdentifierChar (in.peek()))
            ++in.pos;

        for (;;)
        {
            in.skipXmlSpace (false);

            if (unclearInTag())
                return Tag::overrun;

            if (in.atEnd())
                return Tag::closed;

            const auto c = in.peek();

            if (c == '/' && in.peek (1) == '>')
            {
                in.pos += 2;
                return Tag::closed;
            }

            if (c == '>')
            {
                ++in.pos;
                return Tag::opens;
            }

            if (! isXmlIdentifierChar (c))
                return Tag::closed; // an illegal character ends the element where it stands

            while (! in.atEnd() && isXmlIdentifierChar (in.peek()))
                ++in.pos;

            in.skipXmlSpace (false);

            if (unclearInTag())
                return Tag::overrun;

            if (in.atEnd())
                return Tag::closed;

            if (in.peek() != '=')
            {
                ++in.pos; // the parser consumes the character it expected to be '='
                return Tag::closed;
            }

            ++in.pos;
            in.skipXmlSpace (false);

            if (unclearInTag())
                return Tag::overrun;

            const auto quote = in.peek();

            if (quote != '"' && quote != '\'')
                return Tag::closed;

            ++in.pos;

            if (auto r = quoted (quote); r != Tag::opens)
                return r;
        }
    }

    /** An attribute value after its opening quote; Tag::opens when it closed normally. */
    Tag quoted (char quote) noexcept
    {
        for (;;)
        {
            if (in.atEnd())
                return Tag::end;

            const auto c = in.peek();

            if (c == quote)
            {
                ++in.pos;
                return Tag::opens;
            }

            if (c == '&')
            {
                switch (entity (0, false))
                {
                    case Result::closed:    break;
                    case Result::end:       return Tag::end;
                    case Result::tooDeep:   return Tag::overrun;
                }
            }
            else
            {
                while (! in.atEnd() && in.peek() != quote && in.peek() != '&')
                    ++in.pos;
            }
        }
    }
};
} // namespace

juce::String describe (Refusal refusal)
{
    switch (refusal)
    {
        case Refusal::none:         return {};
        case Refusal::tooDeep:      return "nested deeper than " + juce::String (maxNesting) + " levels";
        case Refusal::documentType: return "it declares a document type";
        case Refusal::localeMarkup: return "a character outside ASCII inside a tag, which XML readers take "
                                           "differently under different locales";
        case Refusal::pastTheEnd:   return "it ends inside a character reference, which XML readers read past";
        case Refusal::notUtf8:      return "it is not UTF-8 text";
    }
    return {};
}

// The scans read bytes and never past the size, so they run safely over any bytes; whether
// those are UTF-8 is asked only of a text that they pass, which a hostile one rarely is.

Refusal xmlRefusal (const char* data, std::size_t size, int limit) noexcept
{
    XmlScanner scanner (data, size, limit);

    if (! scanner.document())
        return scanner.refusal;

    return isUtf8 (data, size) ? Refusal::none : Refusal::notUtf8;
}

namespace
{
bool jsonWithin (const char* data, std::size_t size, int limit) noexcept
{
    int depth = 0;

    for (std::size_t i = 0; i < size && data[i] != 0; ++i)
    {
        const auto c = data[i];

        if (c == '"' || c == '\'')
        {
            for (++i; i < size && data[i] != 0 && data[i] != c; ++i)
                if (data[i] == '\\' && i + 1 < size)
                    ++i;

            if (i >= size || data[i] == 0)
                return true;
        }
        else if (c == '{' || c == '[')
        {
            if (++depth > limit)
                return false;
        }
        else if ((c == '}' || c == ']') && depth > 0)
        {
            --depth;
        }
    }

    return true;
}
} // namespace

Refusal jsonRefusal (const char* data, std::size_t size, int limit) noexcept
{
    if (! jsonWithin (data, size, limit))
        return Refusal::tooDeep;

    return isUtf8 (data, size) ? Refusal::none : Refusal::notUtf8;
}

Refusal xmlRefusal (const juce::String& text, int limit) noexcept
{
    const auto* utf8 = text.toRawUTF8();
    return xmlRefusal (utf8, std::strlen (utf8), limit);
}

Refusal jsonRefusal (const juce::String& text, int limit) noexcept
{
    const auto* utf8 = text.toRawUTF8();
    return jsonRefusal (utf8, std::strlen (utf8), limit);
}

namespace
{
/** True when the text may be parsed; otherwise logs the refusal when there is a source to name. */
bool admitted (Refusal refusal, const juce::String& source)
{
    if (refusal == Refusal::none)
        return true;

    if (source.isNotEmpty())
        zorbelLog ("text: refused " + source + zorbel::dash() + describe (refusal));

    return false;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, const juce::String& source)
{
    if (! admitted (xmlRefusal (text), source))
        return {};

    return juce::parseXML (text);
}

std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file)
{
    // juce::parseXML (file) reads the whole stream the same way, honouring byte-order marks.
    return parseXml (file.loadFileAsString(), file.getFullPathName());
}

std::optional<std::string_view> binaryXmlText (const void* data, std::size_t size) noexcept
{
    constexpr juce::uint32 magicXmlNumber = 0x21324356;

    if (data == nullptr || size <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return std::nullopt;

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return std::nullopt;

    return std::string_view (static_cast<const char*> (data) + 8, std::min (size - 8, (std::size_t) length));
}

std::unique_ptr<juce::XmlElement> xmlFromBinary (const void* data, int sizeInBytes, const juce::String& source)
{
    const auto text = binaryXmlText (data, (std::size_t) juce::jmax (0, sizeInBytes));

    if (! text.has_value() || ! admitted (xmlRefusal (text->data(), text->size()), source))
        return {};

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

juce::var parseJson (const juce::String& text, const juce::String& source)
{
    if (! admitted (jsonRefusal (text), source))
        return {};

    juce::var result;
    return juce::JSON::parse (text, result).wasOk() ? result : juce::var();
}
} // namespace zorbel::text
