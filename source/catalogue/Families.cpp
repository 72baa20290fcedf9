// Effect families and the keys under which effects and makers are remembered.
#include "catalogue/RollRules.h"

#include <iterator>

namespace rack::roll
{
namespace
{
// Each row pairs a lower-case text with the family it selects. Both tables are scanned front to
// back, so in nameTable a row's position decides which family wins when several rows match.
struct TokenRow
{
    // In tokenTable this text must equal a whole category token. In nameTable it is searched as a
    // substring of the lower-cased name, so a stem such as "saturat" matches both "saturator" and
    // "saturation".
    const char* token;
    Family family;
};

// Category tokens as effects report them (VST3 sub-categories, lower-cased).
constexpr TokenRow tokenTable[] = {
    { "delay", Family::delay },
    { "reverb", Family::reverb },
    { "modulation", Family::modulation },
    { "distortion", Family::distortion },
    { "pitch shift", Family::pitch },
    { "filter", Family::filter },
    { "eq", Family::eq },
    { "dynamics", Family::dynamics },
    { "channel strip", Family::dynamics },
    { "spatial", Family::spatial },
    { "stereo", Family::spatial },
    { "up-downmix", Family::spatial },
    { "surround", Family::spatial },
    { "ambisonics", Family::spatial },
    { "mastering", Family::mastering },
    { "restoration", Family::restoration },
    { "analyzer", Family::analysis },
    { "analyser", Family::analysis },
    { "tools", Family::tools },
    { "network", Family::tools },
};

// Name keywords, first match wins: the order settles overlaps such as "bitcrush" (caught by
// "crush") or "reverb meter" (caught by "meter").
constexpr TokenRow nameTable[] = {
    { "de-ess", Family::restoration }, { "deess", Family::restoration }, { "de-noise", Family::restoration },
    { "denoise", Family::restoration }, { "de-click", Family::restoration }, { "declick", Family::restoration },
    { "de-hum", Family::restoration }, { "dehum", Family::restoration }, { "declip", Family::restoration },
    { "repair", Family::restoration }, { "restor", Family::restoration },

    { "analyz", Family::analysis }, { "analys", Family::analysis }, { "spectrum", Family::analysis },
    { "oscillosc", Family::analysis }, { "loudness", Family::analysis }, { "lufs", Family::analysis },
    { "true peak", Family::analysis }, { "correlat", Family::analysis }, { "meter", Family::analysis },
    { "tuner", Family::analysis },

    { "dither", Family::tools }, { "utility", Family::tools },

    { "reverb", Family::reverb }, { "verb", Family::reverb }, { "shimmer", Family::reverb },
    { "plate", Family::reverb }, { "spring", Family::reverb }, { "chamber", Family::reverb },
    { "diffus", Family::reverb },

    { "delay", Family::delay }, { "echo", Family::delay },

    { "chorus", Family::modulation }, { "flanger", Family::modulation }, { "phaser", Family::modulation },
    { "tremolo", Family::modulation }, { "vibrato", Family::modulation }, { "ensemble", Family::modulation },
    { "rotary", Family::modulation },

    { "distort", Family::distortion }, { "drive", Family::distortion }, { "fuzz", Family::distortion },
    { "saturat", Family::distortion }, { "crush", Family::distortion }, { "tape", Family::distortion },
    { "preamp", Family::distortion }, { "console", Family::distortion },

    { "pitch", Family::pitch }, { "harmon", Family::pitch }, { "formant", Family::pitch },
    { "octav", Family::pitch },

    { "filter", Family::filter }, { "wah", Family::filter }, { "resonat", Family::filter },

    { "granul", Family::exotic }, { "glitch", Family::exotic }, { "stutter", Family::exotic },
    { "freeze", Family::exotic }, { "mangle", Family::exotic }, { "warble", Family::exotic },
    { "smear", Family::exotic }, { "bitcrush", Family::exotic },

    { "compress", Family::dynamics }, { "limit", Family::dynamics }, { "transient", Family::dynamics },
    { "expander", Family::dynamics },

    { "equali", Family::eq },

    { "stereo", Family::spatial }, { "widen", Family::spatial }, { "mid-side", Family::spatial },
    { "mid/side", Family::spatial },
};

// The asserts pin the row counts, so adding or removing a row fails the build until the count here
// is updated too.
static_assert (std::size (tokenTable) == 20);
static_assert (std::size (nameTable) == 71);

// Entry i is the name returned for the Family whose value is i. Its 15 entries set the range
// familyIndex accepts, and baseWeights has one weight per entry in the same order.
constexpr const char* familyNames[] = {
    "reverb", "delay", "modulation", "distortion", "pitch", "filter", "exotic", "spatial",
    "dynamics", "eq", "other", "mastering", "tools", "restoration", "analysis"
};

// Single precision on purpose: the weights were tuned with these exact values.
constexpr float baseWeights[] = {
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.75f,
    0.55f, 0.55f, 0.55f, 0.3f, 0.25f, 0.25f, 0.1f
};

// Values outside 0..14 fall back to the index of Family::other. For example, a value cast from 20
// reads the "other" entries instead of running past the end of familyNames or baseWeights.
int familyIndex (Family family) noexcept
{
    const auto index = static_cast<int> (family);
    return index >= 0 && index < (int) std::size (familyNames) ? index : static_cast<int> (Family::other);
}

// These four families count as utilities. familyOf uses this to let a creative category token win
// over a utility token listed in the same category string.
bool isUtility (Family family) noexcept
{
    return family == Family::mastering || family == Family::tools
        || family == Family::restoration || family == Family::analysis;
}
} // namespace

juce::String familyName (Family family)
{
    return familyNames[familyIndex (family)];
}

// Returns the single-precision weight widened to double. For example, index 7 ("spatial") gives
// 0.75 and index 14 ("analysis") gives 0.1.
double baseWeight (Family family) noexcept
{
    return static_cast<double> (baseWeights[familyIndex (family)]);
}

// The match is exact and case-sensitive, so the caller must pass a token that is already trimmed
// and lower-cased. The family is written only on a match and left untouched when this returns
// false.
bool familyForToken (const juce::String& token, Family& family)
{
    for (const auto& row : tokenTable)
    {
        if (token == row.token)
        {
            family = row.family;
            return true;
        }
    }

    return false;
}

// Returns the family of the first nameTable row whose token appears anywhere in the lower-cased
// name. For example, "BitCrusher" reaches "crush" (distortion) before "bitcrush" (exotic), so it
// counts as distortion. An empty name matches no row and returns false.
bool familyForName (const juce::String& name, Family& family)
{
    const auto lower = name.toLowerCase();

    for (const auto& row : nameTable)
    {
        if (lower.contains (row.token))
        {
            family = row.family;
            return true;
        }
    }

    return false;
}

// Three passes run in turn and the first hit wins: non-utility category tokens, then any category
// token, then name keywords, with other when nothing matches. For example, "Fx|Analyzer|Delay"
// skips "fx" (no row) and "analyzer" (utility) and returns delay.
Family familyOf (const juce::String& name, const juce::String& category)
{
    juce::StringArray tokens;

    // An empty category leaves tokens empty, so both loops are skipped and only the name decides.
    if (category.isNotEmpty())
        tokens.addTokens (category.toLowerCase(), "|", "");

    // A category naming a creative family beats the utility families it also lists.
    for (const auto& token : tokens)
    {
        Family family;
        // Trimming lets "Fx | Delay" still yield the token "delay".
        if (familyForToken (token.trim(), family) && ! isUtility (family))
            return family;
    }

    for (const auto& token : tokens)
    {
        Family family;
        if (familyForToken (token.trim(), family))
            return family;
    }

    Family family;
    if (familyForName (name, family))
        return family;

    return Family::other;
}

// The whole key is lower-cased, so keys differing only in case coincide. For example,
// "/A/Foo.vst3" and "Foo" give "/a/foo.vst3|foo".
juce::String pluginKey (const juce::String& fileOrIdentifier, const juce::String& name)
{
    return (fileOrIdentifier + "|" + name).toLowerCase();
}

// Trimmed and lower-cased, so " Maker " and "maker" share one key.
juce::String makerKey (const juce::String& manufacturer)
{
    return manufacturer.trim().toLowerCase();
}
} // namespace rack::roll
