// The nesting checks in front of JUCE's recursive XML and JSON parsers: what passes, what is
// refused, the tricks that could lead a careless scan to skip nesting the parser then follows,
// the same under every process locale, and agreement with the parser's own tree on random
// documents.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "base/Log.h"
#include "base/TextNesting.h"
#include "support/CatalogueTestSupport.h"
#include "support/HostileText.h"

using namespace zorbel::text;

namespace
{
// Concatenates s that many times; zero or fewer times gives an empty string.
juce::String repeat (const juce::String& s, int times)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < times; ++i)
        out << s;
    return out.toString();
}

// Example: nestedXml (2) is "<a><a></a></a>", which is two levels.
juce::String nestedXml (int depth)
{
    return repeat ("<a>", depth) + repeat ("</a>", depth);
}

// The element itself counts as a level and text children add none, so a lone leaf gives 1 and
// "<a><b/></a>" gives 2.
int treeDepth (const juce::XmlElement& e)
{
    int deepest = 0;
    for (auto* child : e.getChildIterator())
        if (! child->isTextElement())
            deepest = juce::jmax (deepest, treeDepth (*child));
    return deepest + 1;
}

struct Case
{
    const char* what;
    juce::String text;
    bool within; // at a limit of 3
};
} // namespace

TEST (TextNesting, XmlTableAtASmallLimit)
{
    // Each row's verdict holds at a limit of 3. A self-closing element counts as a level, so
    // "<a><b><c><d/></c></b></a>" reaches four and is refused. The twenty sibling groups never
    // pass two, because each b closes before the next opens.
    const Case cases[] = {
        { "empty", "", true },
        { "three levels", nestedXml (3), true },
        { "four levels", nestedXml (4), false },
        { "siblings do not add up", repeat ("<a><b></b><b/><b x='1'/></a>", 20), true },
        { "self-closing tags", "<a><b><c/><c/></b></a>", true },
        { "header, comments and instructions", "<?xml version=\"1.0\"?><!-- <a><a><a><a> --><a><?pi <b><b><b><b>?><b/></a>", true },
        { "CDATA is text", "<a><![CDATA[<b><b><b><b><b>]]></a>", true },
        { "quoted '>' does not end a tag", "<a x=\">\"><b><c/></b></a>", true },
        { "quoted '/>' does not close a tag", "<a x=\"/>\"><b x='/>'><c x=\"/>\"><d x='/>'>", false },
        { "a document type is refused", "<!DOCTYPE a [<!ENTITY e \"<b><b><b><b>\">]><a>&e;</a>", false },
        { "an unterminated tag nests no further", "<a><b><c", true },
        { "a leaf element is a level too", "<a><b><c><d/></c></b></a>", false },
        { "a close tag closes whatever is open", "<a></x><b></y><c></z><d></w>", true },
        { "a tag without a name gives up on its holder", "<a><b><c>< ><d>", true },
        { "... and the parser goes on after it", "<a><b><c>< ><d><e>", false },
        { "an entity named like markup is parsed as elements", "<a><b>&<c><d><e>;</b></a>", false },
        { "... but not inside an attribute", "<a x=\"&<c><d><e>;\"><b/></a>", true },
        { "a hex entity that eats the closing quote keeps the value open", "<a x=\"&#x\"><b><c><d><e>\"><f/></a>", true },
        { "a hex entity at the very end", "<a>&#x", false },
        { "an entity with no end stops the parser", "<a>&x<b><c><d><e>", true },
        { "a named entity skips to its semicolon", "<a>&x<b><c><d><e>;</a>", true },
        { "a stray quote outside a tag is text", "<a>\"<b><c><d>\"</d></c></b></a>", false },
    };

    for (const auto& c : cases)
    {
        // Names the row in any failure that follows.
        SCOPED_TRACE (c.what);
        EXPECT_EQ (xmlNestingWithin (c.text, 3), c.within);
    }
}

TEST (TextNesting, JsonTableAtASmallLimit)
{
    // "]]]]][[[[" shows the clamp: the five closers leave the count at 0 instead of -5, so the
    // four openers reach 4 and pass the limit, where an unclamped count would stay below zero.
    const Case cases[] = {
        { "empty", "", true },
        { "three levels", "[[{\"a\":1}]]", true },
        { "four levels", "[[{\"a\":[1]}]]", false },
        { "siblings do not add up", "[" + repeat ("[[1],[2]],", 50) + "[]]", true },
        { "brackets in double-quoted strings", "[\"[[[[[[\"]", true },
        { "brackets in single-quoted strings", "['{{{{{{']", true },
        { "an escaped quote stays inside the string", "[\"\\\"[[[[[\"]", true },
        { "an unterminated string ends the text", "[\"[[[[[[[", true },
        { "closing brackets never go below zero", "]]]]][[[[", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (jsonNestingWithin (c.text, 3), c.within);
    }
}

TEST (TextNesting, DeepTextsAreRefusedWithoutRecursion)
{
    // Deep enough to overflow the stack of any thread if it reached JUCE's parsers.
    const auto deepXml = nestedXml (200000);
    const auto deepJson = repeat ("[", 200000) + repeat ("]", 200000);

    // At 200000 levels either parser would recurse far past any thread's stack, so these calls
    // return only because the check refuses the text first.
    EXPECT_EQ (parseXml (deepXml), nullptr);
    EXPECT_TRUE (parseJson (deepJson).isVoid());

    juce::MemoryBlock binary;
    // A shallow state written by copyXmlToBinary must still read back, which shows the binary form
    // itself is not refused.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<ZORBEL_STATE version=\"1\"/>"), binary);
    EXPECT_NE (xmlFromBinary (binary.getData(), (int) binary.getSize()), nullptr);

    // The same header with a deep text behind it; its length field holds zero bytes, which
    // must not end the scan early.
    juce::MemoryOutputStream deepBinary;
    deepBinary.writeInt (0x21324356);
    // The length field counts the text's UTF-8 bytes plus the zero byte written after it.
    deepBinary.writeInt ((int) deepXml.getNumBytesAsUTF8() + 1);
    deepBinary << deepXml;
    deepBinary.writeByte (0);
    EXPECT_EQ (xmlFromBinary (deepBinary.getData(), (int) deepBinary.getDataSize()), nullptr);

    // The same deep text goes through parseXmlFile, which must refuse it as well.
    const auto file = juce::File::createTempFile (".xml");
    ASSERT_TRUE (file.replaceWithText (deepXml));
    EXPECT_EQ (parseXmlFile (file), nullptr);
    file.deleteFile();
}

TEST (TextNesting, ShallowTextsParseAsBefore)
{
    // The header, the CRLF and the entities in a single-quoted attribute must read as JUCE reads
    // them: "&lt;&amp;" decodes to "<&".
    const auto xml = parseXml ("<?xml version=\"1.0\"?>\r\n<ROOT a=\"1\"><CHILD b='&lt;&amp;'>text</CHILD></ROOT>");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("CHILD")->getStringAttribute ("b"), "<&");

    // The single quotes around 'c' are accepted, so this text must parse.
    const auto json = parseJson ("{\"a\": [1, 2, {\"b\": 'c'}]}");
    EXPECT_EQ (json["a"][2]["b"].toString(), "c");
    EXPECT_TRUE (parseJson ("{ not json").isVoid());

    // A document exactly at the limit passes, one level more does not.
    EXPECT_NE (parseXml (nestedXml (maxNesting)), nullptr);
    // maxNesting + 1 is the first depth refused.
    EXPECT_EQ (parseXml (nestedXml (maxNesting + 1)), nullptr);
}

TEST (TextNesting, AgreesWithTheParserOnRandomDocuments)
{
    // Random well-formed documents with attributes, text, comments and CDATA: the check
    // passes at a limit exactly when the parsed tree is no deeper.
    juce::Random random (20261213);

    // The fixed seed makes every run build the same 2000 documents, so a failure repeats.
    for (int round = 0; round < 2000; ++round)
    {
        juce::String text;
        int depth = 0, deepest = 0;
        const auto length = random.nextInt (40) + 1;

        text << "<r>";
        // The root r is level 1; depth counts the open elements and deepest keeps their maximum.
        depth = deepest = 1;

        for (int i = 0; i < length; ++i)
        {
            switch (random.nextInt (7))
            {
                // Two of the seven cases open an element, so documents tend to deepen; the
                // optional attributes hold "/>" and an entity that the scan must treat as values.
                case 0: case 1:
                    text << "<e" << (random.nextBool() ? " q=\"/>\"" : "") << (random.nextBool() ? " s='&gt;'" : "") << ">";
                    deepest = juce::jmax (deepest, ++depth);
                    break;
                case 2:
                    // The root is never closed here, so depth never falls below 1.
                    if (depth > 1) { text << "</e>"; --depth; }
                    break;
                // A self-closing f counts as one level below the current element without changing
                // depth.
                case 3: text << "<f x=\"1\"/>"; deepest = juce::jmax (deepest, depth + 1); break;
                // None of cases 4 to 6 adds depth, though the comment and the CDATA hold text
                // shaped like elements.
                case 4: text << "some &amp; text"; break;
                case 5: text << "<!-- <e><e> -->"; break;
                case 6: text << "<![CDATA[<e><e>]]>"; break;
            }
        }

        // Closing every open e keeps the document well-formed, so the parser must accept it.
        while (depth > 1) { text << "</e>"; --depth; }
        text << "</r>";

        const auto parsed = juce::parseXML (text);
        ASSERT_NE (parsed, nullptr) << text;
        // The generator's own count is checked against JUCE's tree first, so any later mismatch
        // lies with the check. Example: "<r><e><f x=\"1\"/></e></r>" gives 3 both ways.
        ASSERT_EQ (treeDepth (*parsed), deepest) << text;

        // Limits from 1 to 8 fall on both sides of most documents' depths, so each verdict is
        // checked for true and for false.
        for (int limit = 1; limit <= 8; ++limit)
            ASSERT_EQ (xmlNestingWithin (text, limit), deepest <= limit) << text << " at " << limit;
    }
}

TEST (TextNesting, EveryReaderTakesSixtyFourLevelsAndNoMore)
{
    // The limit's value itself: deep enough for every format read, shallow enough for a small
    // thread stack. Each reader and the checks' default take 64 levels and refuse 65.
    const auto json = [] (int depth) { return repeat ("[", depth) + repeat ("]", depth); };

    // Called without a limit, the checks use their default.
    EXPECT_TRUE (xmlNestingWithin (nestedXml (64)));
    EXPECT_FALSE (xmlNestingWithin (nestedXml (65)));
    EXPECT_TRUE (jsonNestingWithin (json (64)));
    EXPECT_FALSE (jsonNestingWithin (json (65)));

    EXPECT_NE (parseXml (nestedXml (64)), nullptr);
    EXPECT_EQ (parseXml (nestedXml (65)), nullptr);
    EXPECT_FALSE (parseJson (json (64)).isVoid());
    EXPECT_TRUE (parseJson (json (65)).isVoid());

    for (const auto depth : { 64, 65 })
    {
        juce::MemoryBlock binary;
        // juce::parseXML applies no limit, so even the 65-level element is built and written; only
        // xmlFromBinary must refuse it.
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (nestedXml (depth)), binary);
        EXPECT_EQ (xmlFromBinary (binary.getData(), (int) binary.getSize()) != nullptr, depth == 64) << depth;
    }
}


TEST (TextNesting, TextsThatNestDeepUnderSomeLocaleAreRefusedUnderEvery)
{
    // Each would overflow the stack of any thread in JUCE's parser under "C", under "C.UTF-8",
    // or both; the process's locale at the time of the check must not matter.
    const auto xml = zorbel::test::hostileXml();
    const auto json = zorbel::test::hostileJson();

    for (const auto* locale : zorbel::test::everyLocale())
    {
        // Each locale that everyLocale lists is in force while scoped lives.
        const zorbel::test::ScopedLocale scoped (locale);
        SCOPED_TRACE (locale);

        for (const auto& [what, text] : xml)
        {
            SCOPED_TRACE (what.toStdString());
            // For XML any reason counts, since the hostile texts are refused on different grounds;
            // for JSON the only reason expected is depth.
            EXPECT_NE (xmlRefusal (text), Refusal::none);
            EXPECT_EQ (parseXml (text), nullptr);

            const auto binary = zorbel::test::asBinaryXml (text);
            // The binary form is checked too, in the form a saved state arrives in.
            EXPECT_EQ (xmlFromBinary (binary.getData(), (int) binary.getSize()), nullptr);
        }

        for (const auto& [what, text] : json)
        {
            SCOPED_TRACE (what.toStdString());
            EXPECT_EQ (jsonRefusal (text), Refusal::tooDeep);
            EXPECT_TRUE (parseJson (text).isVoid());
        }
    }
}

TEST (TextNesting, WhyATextIsRefusedAndWhatStillReads)
{
    // bytes passes an explicit byte count, while u lets fromUTF8 find the end itself.
    const auto bytes = [] (const char* text) { return juce::String::fromUTF8 (text, (int) std::strlen (text)); };
    const auto u = [] (const char* text) { return juce::String::fromUTF8 (text); };

    // The rows before the comment are refused for the reason given with them; the two after it
    // must read under every locale.
    const std::tuple<const char*, juce::String, Refusal> xml[] = {
        { "nested one level too deep", nestedXml (maxNesting + 1), Refusal::tooDeep },
        { "a document type", "<!DOCTYPE r><r/>", Refusal::documentType },
        { "a document type after U+2028", u ("\u2028<!DOCTYPE r><r/>"), Refusal::documentType },
        { "a document type after a comment and U+3000", u ("<!-- c -->\u3000<!DOCTYPE r><r/>"), Refusal::documentType },
        { "U+3000 between a tag's name and an attribute", u ("<r\u3000x=\"1\"/>"), Refusal::localeMarkup },
        { "U+00A0 before a tag's end", u ("<r x=\"1\"\u00a0/>"), Refusal::localeMarkup },
        { "a tag named outside ASCII", u ("<残響/>"), Refusal::localeMarkup },
        { "an attribute named outside ASCII", u ("<r Größe=\"1\"/>"), Refusal::localeMarkup },
        { "U+2028 right after '<'", u ("<r><\u2028c/></r>"), Refusal::localeMarkup },
        { "... also in an entity's elements", u ("<r>&<c\u3000x='1'/>;</r>"), Refusal::localeMarkup },
        { "a character reference at the very end", "<r>&#x", Refusal::pastTheEnd },
        { "'<' in an overlong form", bytes ("<r>\xc0\xbc" "c/></r>"), Refusal::notUtf8 },
        { "a lone continuation byte", bytes ("<r>\x80</r>"), Refusal::notUtf8 },
        { "a lead byte without its continuation", bytes ("<r>\xe3\x80</r>"), Refusal::notUtf8 },
        { "an encoded surrogate", bytes ("<r>\xed\xa0\x80</r>"), Refusal::notUtf8 },
        // Outside tags, text in any script and any white space reads the same everywhere.
        { "Unicode in values and text", u ("<r x=\"残響\u3000\" y='\u2028'>Эхо\u3000<c z=\"é\"/>\u2003</r>\u205f"), Refusal::none },
        { "Unicode in comments, instructions and CDATA", u ("<!--\u3000--><?pi \u2028?><r><![CDATA[\u3000<x]]></r>"), Refusal::none },
    };

    for (const auto* locale : zorbel::test::everyLocale())
    {
        const zorbel::test::ScopedLocale scoped (locale);
        SCOPED_TRACE (locale);

        for (const auto& [what, text, refusal] : xml)
        {
            SCOPED_TRACE (what);
            EXPECT_EQ (xmlRefusal (text), refusal);
            EXPECT_EQ (parseXml (text) != nullptr, refusal == Refusal::none);
        }

        // xml[size - 2] is the "Unicode in values and text" row; reading it again shows that the
        // values come through unchanged.
        const auto read = parseXml (std::get<1> (xml[std::size (xml) - 2]));
        ASSERT_NE (read, nullptr);
        EXPECT_EQ (read->getStringAttribute ("x"), u ("残響\u3000"));
        EXPECT_EQ (read->getChildByName ("c")->getStringAttribute ("z"), u ("é"));

        // White space outside ASCII between JSON tokens and inside strings is accepted.
        EXPECT_EQ (jsonRefusal (u ("{\u3000\"a\":\u2028[\"\u3000\"]}")), Refusal::none);
        EXPECT_EQ (jsonRefusal (bytes ("[\xc1\x9b]")), Refusal::notUtf8); // '[' in an overlong form
    }
}

TEST (TextNesting, RefusalsAreLoggedUnderTheirSource)
{
    // Counting the earlier lines first lets the test ignore whatever other tests logged.
    const auto before = zorbel::test::logMessagesStartingWith ("text: ").size();

    EXPECT_EQ (parseXml (nestedXml (maxNesting + 1), "the test's text"), nullptr);
    // With no source nothing is logged, so expected holds one line fewer than there are refusals.
    EXPECT_EQ (parseXml (nestedXml (maxNesting + 1)), nullptr); // no source: the caller reports it
    EXPECT_TRUE (parseJson (repeat ("[", maxNesting + 1), "the test's JSON").isVoid());

    const auto file = juce::File::createTempFile (".xml");
    ASSERT_TRUE (file.replaceWithText (juce::String::fromUTF8 ("\u2028<!DOCTYPE r><r/>")));
    EXPECT_EQ (parseXmlFile (file), nullptr);

    const auto binary = zorbel::test::asBinaryXml (juce::String::fromUTF8 ("<r\u3000x=\"1\"/>"));
    EXPECT_EQ (xmlFromBinary (binary.getData(), (int) binary.getSize(), "a saved state"), nullptr);

    // The lines follow the order of the calls above; parseXmlFile reports the file's full path as
    // its source.
    const juce::StringArray expected {
        "text: refused the test's text" + zorbel::dash() + "nested deeper than 64 levels",
        "text: refused the test's JSON" + zorbel::dash() + "nested deeper than 64 levels",
        "text: refused " + file.getFullPathName() + zorbel::dash() + "it declares a document type",
        "text: refused a saved state" + zorbel::dash()
            + "a character outside ASCII inside a tag, which XML readers take differently under different locales",
    };
    auto logged = zorbel::test::logMessagesStartingWith ("text: ");
    // Drops the lines that were logged before this test began.
    logged.removeRange (0, before);
    EXPECT_EQ (logged, expected);
    file.deleteFile();
}
