// Linear nesting checks in front of JUCE's recursive XML and JSON parsers. Each follows the
// parser's own reading of the text (where a quoted value may start, what closes an element),
// because a check that reads quotes differently from the parser could be led to skip nesting
// that the parser then descends into.
#include "base/TextNesting.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

namespace zorbel::text
{
namespace
{
bool isXmlIdentifierChar (char c) noexcept
{
    // JUCE's XmlIdentifierChars: letters, digits and "_-:." (and any byte of a multi-byte
    // UTF-8 character, which it takes as a letter).
    const auto u = (unsigned char) c;
    return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || c == '_' || c == '-' || c == ':' || c == '.';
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

    /** White space, comments and processing instructions, as the XML parser skips them. */
    void skipXmlSpace() noexcept
    {
        for (;;)
        {
            while (! atEnd() && isWhitespace (peek()))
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

    bool document() noexcept
    {
        in.skipXmlSpace();

        // A document type declaration can define entities that expand into elements, and into
        // each other; nothing Zorbel reads has one, so a text that does is refused.
        if (in.startsWith ("<!DOCTYPE"))
            return false;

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
            in.skipXmlSpace();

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
            const auto beforeSpace = in.pos;
            in.skipXmlSpace();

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

                // JUCE steps over the character that ended the digits, even the terminator.
                if (in.atEnd())
                    return Result::tooDeep;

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
            if (! XmlScanner (name, (std::size_t) semicolon, limit).sequence (depth))
                return Result::tooDeep;

        return Result::closed;
    }

    /** A start tag from just after its '<': the name, then attributes with quoted values. */
    Tag startTag() noexcept
    {
        in.skipXmlSpace();

        if (in.atEnd() || ! isXmlIdentifierChar (in.peek()))
            return Tag::missing;

        while (! in.atEnd() && isXmlIdentifierChar (in.peek()))
            ++in.pos;

        for (;;)
        {
            in.skipXmlSpace();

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

            in.skipXmlSpace();

            if (in.atEnd())
                return Tag::closed;

            if (in.peek() != '=')
            {
                ++in.pos; // the parser consumes the character it expected to be '='
                return Tag::closed;
            }

            ++in.pos;
            in.skipXmlSpace();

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

bool xmlNestingWithin (const char* data, std::size_t size, int limit) noexcept
{
    return XmlScanner (data, size, limit).document();
}

bool jsonNestingWithin (const char* data, std::size_t size, int limit) noexcept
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

bool xmlNestingWithin (const juce::String& text, int limit) noexcept
{
    const auto* utf8 = text.toRawUTF8();
    return xmlNestingWithin (utf8, std::strlen (utf8), limit);
}

bool jsonNestingWithin (const juce::String& text, int limit) noexcept
{
    const auto* utf8 = text.toRawUTF8();
    return jsonNestingWithin (utf8, std::strlen (utf8), limit);
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text)
{
    if (! xmlNestingWithin (text))
        return {};

    return juce::parseXML (text);
}

std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file)
{
    // juce::parseXML (file) reads the whole stream the same way, honouring byte-order marks.
    return parseXml (file.loadFileAsString());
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

std::unique_ptr<juce::XmlElement> xmlFromBinary (const void* data, int sizeInBytes)
{
    const auto text = binaryXmlText (data, (std::size_t) juce::jmax (0, sizeInBytes));

    if (! text.has_value() || ! xmlNestingWithin (text->data(), text->size()))
        return {};

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

juce::var parseJson (const juce::String& text)
{
    if (! jsonNestingWithin (text))
        return {};

    juce::var result;
    return juce::JSON::parse (text, result).wasOk() ? result : juce::var();
}
} // namespace zorbel::text
