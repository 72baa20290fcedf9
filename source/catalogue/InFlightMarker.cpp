// "scan-inflight.txt": one line per bundle whose code a Zorbel process is running right now,
// naming the bundle and the process. Every Zorbel process of the user shares the file, so a
// line whose process still runs belongs to a load under way elsewhere; only a line whose
// process is gone tells of a crash (or a force-quit) in that bundle.
#include "catalogue/CatalogueState.h"

#include "base/Log.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#if JUCE_MAC
 #include <sys/sysctl.h>
#endif

namespace zorbel
{
namespace
{
#if JUCE_LINUX
/** The state letter and start time (clock ticks since boot) of a process, from /proc. */
bool readProcStat (juce::int64 pid, char& state, juce::int64& started)
{
    const auto path = "/proc/" + juce::String (pid) + "/stat";
    const auto fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return false;

    char buffer[1024];
    const auto length = ::read (fd, buffer, sizeof (buffer) - 1);
    ::close (fd);

    if (length <= 0)
        return false;

    buffer[length] = 0;

    // The command name in parentheses may hold blanks and parentheses of its own: the fields
    // that follow start after the last closing one. The state is field 3, the start time 22.
    const juce::String text (buffer);
    const auto fields = juce::StringArray::fromTokens (text.fromLastOccurrenceOf (")", false, false).trim(), " ", "");

    if (fields.size() < 20 || fields[0].isEmpty())
        return false;

    state = (char) fields[0][0];
    started = fields[19].getLargeIntValue();
    return true;
}
#elif JUCE_MAC
bool readProcStat (juce::int64 pid, char& state, juce::int64& started)
{
    int mib[4] = { CTL_KERN, KERN_PROC, KERN_PROC_PID, (int) pid };
    struct kinfo_proc info {};
    size_t size = sizeof (info);

    if (sysctl (mib, 4, &info, &size, nullptr, 0) != 0 || size == 0)
        return false;

    state = info.kp_proc.p_stat == SZOMB ? 'Z' : 'R';
    started = (juce::int64) info.kp_proc.p_starttime.tv_sec * 1000000 + info.kp_proc.p_starttime.tv_usec;
    return true;
}
#else
bool readProcStat (juce::int64, char&, juce::int64&)
{
    return false;
}
#endif

const char* const writerPrefix = "pid=";
} // namespace

juce::File inFlightMarkerFile()
{
    return catalogueFile ("scan-inflight.txt");
}

bool rewriteInFlightMarkers (const juce::StringArray& lines)
{
    const auto file = inFlightMarkerFile();
    return lines.isEmpty() ? file.deleteFile() : writeListFile (file, lines);
}

ProcessStamp thisProcess()
{
    static const ProcessStamp stamp = []
    {
        ProcessStamp s;
        s.pid = (juce::int64) ::getpid();
        char state = 0;

        if (! readProcStat (s.pid, state, s.started))
            s.started = 0;

        return s;
    }();

    return stamp;
}

bool isRunning (const ProcessStamp& process)
{
    if (process.pid <= 0)
        return false;

    char state = 0;
    juce::int64 started = 0;

    if (readProcStat (process.pid, state, started))
        return state != 'Z' && state != 'X' && started == process.started;

    // Where a process's start time cannot be read at all, whether the id is in use is the
    // best there is.
    if (process.started == 0)
        return ::kill ((pid_t) process.pid, 0) == 0 || errno == EPERM;

    return false;
}

bool fitsOnALine (const juce::String& bundlePath)
{
    return ! bundlePath.containsAnyOf ("\r\n");
}

juce::String formatMarkerLine (const juce::String& bundlePath, const ProcessStamp& writer)
{
    return bundlePath + "\t" + writerPrefix + juce::String (writer.pid) + " start=" + juce::String (writer.started);
}

MarkerLine parseMarkerLine (const juce::String& line)
{
    MarkerLine parsed;
    const auto tab = line.lastIndexOfChar ('\t');

    if (tab >= 0)
    {
        const auto writer = juce::StringArray::fromTokens (line.substring (tab + 1).trim(), " ", "");

        if (writer.size() == 2 && writer[0].startsWith (writerPrefix) && writer[1].startsWith ("start=")
            && writer[0].substring (4).containsOnly ("0123456789") && writer[1].substring (6).containsOnly ("0123456789")
            && writer[0].length() > 4 && writer[1].length() > 6)
        {
            parsed.bundle = line.substring (0, tab).trim();
            parsed.writer = ProcessStamp { writer[0].substring (4).getLargeIntValue(), writer[1].substring (6).getLargeIntValue() };
            return parsed;
        }
    }

    // A marker of an older version names the bundle alone: its writer is unknown, so it
    // counts as a leftover.
    parsed.bundle = line.trim();
    return parsed;
}

bool noteInFlight (const juce::String& bundlePath, const ProcessStamp& writer)
{
    if (! fitsOnALine (bundlePath))
        return false;

    const CatalogueFilesLock files;
    auto lines = readListFile (inFlightMarkerFile());
    lines.add (formatMarkerLine (bundlePath, writer));
    return rewriteInFlightMarkers (lines);
}

void clearInFlight (const juce::String& bundlePath, const ProcessStamp& writer, bool clearStrike)
{
    const CatalogueFilesLock files;
    auto lines = readListFile (inFlightMarkerFile());
    const auto index = lines.indexOf (formatMarkerLine (bundlePath, writer));

    if (index >= 0)
    {
        lines.remove (index);
        rewriteInFlightMarkers (lines);
    }

    if (clearStrike)
        clearStrikeFor (bundlePath);
}

InFlightMarker::InFlightMarker (const juce::String& bundlePath)
    : bundle (bundlePath), written (noteInFlight (bundlePath, thisProcess()))
{
}

InFlightMarker::~InFlightMarker()
{
    if (written)
        clearInFlight (bundle, thisProcess(), succeeded);
}

void InFlightMarker::markSucceeded() noexcept
{
    succeeded = true;
}
} // namespace zorbel
