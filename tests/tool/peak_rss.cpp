// SPDX-License-Identifier: MIT
// Runs a command on a generated JSON Lines stream of structure code 14
// messages, once with SMALL and once with LARGE messages on its standard
// input, and fails when the larger run's peak resident size (the child's
// ru_maxrss) exceeds the smaller run's by more than MARGIN_KIB: a stream
// must go through in constant memory. Also checks that the command printed
// one line per message or per record, so that a run that stopped early
// cannot pass.
//
//   peak_rss SMALL LARGE MARGIN_KIB messages|records -- COMMAND...
//
// With --one-list, the input is one message: a list of ELEMENTS empty
// objects, and the run fails when its peak resident size reaches LIMIT_KIB
// or it prints other than one line per element: a list must be decoded in
// memory that follows its text, not its length times the record size.
//
//   peak_rss --one-list ELEMENTS LIMIT_KIB -- COMMAND...
//
// With --one-document, the input is one line: an object whose "count" is
// ELEMENTS and whose "items" array holds that many small objects (about 80
// bytes each). BASE, a command that only parses it (a get of "count"), and
// COMMAND each run on it, and the run fails when COMMAND's peak resident
// size exceeds BASE's by more than PERCENT of the line's size, or either
// prints other than one line: what COMMAND does beyond parsing (a set and
// printing the document again) may not take copies of the line or of the
// printed text.
//
//   peak_rss --one-document ELEMENTS PERCENT -- BASE... -- COMMAND...
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Message i: 1 to 3 devices with 0 to 3 MAC entries each, texts of varying
// length, some longer than their fields. `records` counts the devices.
std::string message(size_t i, size_t &records)
{
    const size_t devices = 1 + i % 3;
    records += devices;
    std::string text = "[";
    for (size_t d = 0; d < devices; ++d) {
        const size_t n = i * 3 + d;
        char head[512];
        std::snprintf(head, sizeof head,
                      R"(%s{"did":"%08zx-5b7e-4c1d-9a33-%012zu","display_name":"Device %zu of a stream%.*s",)"
                      R"("device_type":"iot","device_manufacturer":"Maker %zu","device_os":"os-%zu",)"
                      R"("device_os_version":"%zu.%zu.%zu-long-version-text","traffic_blocked":%zu,"macs":[)",
                      d ? "," : "", n, n, n, static_cast<int>(n % 24), "........................", n % 97, n % 5, n % 7,
                      n % 11, n % 13, n % 2);
        text += head;
        for (size_t m = 0; m < n % 4; ++m) {
            char mac[96];
            std::snprintf(mac, sizeof mac, R"(%s{"mac":"3c:22:fb:%02zx:%02zx:%02zx","ip":"10.%zu.%zu.%zu"})",
                          m ? "," : "", n % 256, (n / 256) % 256, m, n % 200, m, n % 250);
            text += mac;
        }
        text += "]}";
    }
    text += "]\n";
    return text;
}

// One list of `elements` empty objects.
std::string one_list(size_t elements, size_t &records)
{
    records += elements;
    std::string text = "[";
    for (size_t i = 0; i < elements; ++i)
        text += i == 0 ? "{}" : ",{}";
    text += "]\n";
    return text;
}

// One document of `elements` items, on one line.
std::string one_document(size_t elements, size_t &records)
{
    records += 1;
    std::string text = "{\"count\":" + std::to_string(elements) + ",\"items\":[";
    for (size_t i = 0; i < elements; ++i) {
        char item[128];
        std::snprintf(item, sizeof item, R"(%s{"mac":"3c:22:fb:%02zx:%02zx:%02zx","name":"device %zu","online":%zu})",
                      i == 0 ? "" : ",", i % 256, (i / 256) % 256, (i / 65536) % 256, i, i % 2);
        text += item;
    }
    text += "]}\n";
    return text;
}

struct run_result {
    long peak_kib;
    size_t lines;
    size_t records;
    bool exited_cleanly;
};

// The input of a run: `count` messages, or one list or document of
// `count` elements.
enum class shape { messages, one_list, one_document };
struct input {
    size_t count;
    shape form;
};

run_result run(char **command, input in)
{
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) {
        std::perror("peak_rss: pipe");
        std::exit(2);
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("peak_rss: fork");
        std::exit(2);
    }
    if (pid == 0) {
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        close(to_child[0]);
        close(to_child[1]);
        close(from_child[0]);
        close(from_child[1]);
        execvp(command[0], command);
        std::fprintf(stderr, "peak_rss: cannot run %s: %s\n", command[0], std::strerror(errno));
        _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    fcntl(to_child[1], F_SETFL, O_NONBLOCK);

    run_result result{0, 0, 0, false};
    std::string pending;
    size_t pending_at = 0;
    size_t next = 0;
    const bool single = in.form != shape::messages;
    const size_t messages = single ? 1 : in.count;
    int writer = to_child[1];
    char block[65536];
    for (;;) {
        if (writer >= 0 && pending_at == pending.size()) {
            if (next == messages) {
                close(writer);
                writer = -1;
            } else {
                pending.clear();
                pending_at = 0;
                if (in.form == shape::one_list)
                    pending = one_list(in.count, result.records);
                else if (in.form == shape::one_document)
                    pending = one_document(in.count, result.records);
                while (pending.size() < 65536 && next < messages && !single)
                    pending += message(next++, result.records);
                if (single)
                    next = messages;
            }
        }
        pollfd fds[2] = {{from_child[0], POLLIN, 0}, {writer, POLLOUT, 0}};
        if (poll(fds, writer >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("peak_rss: poll");
            std::exit(2);
        }
        if (writer >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t put = write(writer, pending.data() + pending_at, pending.size() - pending_at);
            if (put > 0) {
                pending_at += static_cast<size_t>(put);
            } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
                close(writer); // the child stopped reading
                writer = -1;
            }
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t got = read(from_child[0], block, sizeof block);
            if (got == 0)
                break;
            for (ssize_t i = 0; i < got; ++i)
                if (block[i] == '\n')
                    ++result.lines;
        }
    }
    if (writer >= 0)
        close(writer);
    close(from_child[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        std::perror("peak_rss: wait4");
        std::exit(2);
    }
    result.peak_kib = usage.ru_maxrss;
    result.exited_cleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 6 && std::strcmp(argv[1], "--one-list") == 0 && std::strcmp(argv[4], "--") == 0) {
        const size_t elements = std::strtoul(argv[2], nullptr, 10);
        const long limit = std::strtol(argv[3], nullptr, 10);
        const run_result r = run(argv + 5, {elements, shape::one_list});
        std::printf("one list of %zu elements: peak resident size %ld KiB (limit "
                    "%ld KiB), %zu lines out of %zu%s\n",
                    elements, r.peak_kib, limit, r.lines, r.records, r.exited_cleanly ? "" : ", command failed");
        return r.exited_cleanly && r.lines == r.records && r.peak_kib < limit ? 0 : 1;
    }
    if (argc >= 8 && std::strcmp(argv[1], "--one-document") == 0 && std::strcmp(argv[4], "--") == 0) {
        const size_t elements = std::strtoul(argv[2], nullptr, 10);
        const long percent = std::strtol(argv[3], nullptr, 10);
        char **base = argv + 5;
        char **command = base;
        while (*command != nullptr && std::strcmp(*command, "--") != 0)
            ++command;
        if (*command == nullptr) {
            std::fprintf(stderr, "peak_rss: --one-document needs -- between BASE and COMMAND\n");
            return 2;
        }
        *command++ = nullptr;
        size_t ignored = 0;
        const long line_kib = static_cast<long>(one_document(elements, ignored).size() / 1024);
        const run_result parsed = run(base, {elements, shape::one_document});
        const run_result r = run(command, {elements, shape::one_document});
        const long beyond = r.peak_kib - parsed.peak_kib;
        std::printf("one document of %ld KiB: peak resident size %ld KiB parsing it, %ld "
                    "KiB (%ld%% of the line "
                    "more) with the command, limit %ld%%; %zu and %zu lines%s\n",
                    line_kib, parsed.peak_kib, r.peak_kib, beyond * 100 / line_kib, percent, parsed.lines, r.lines,
                    parsed.exited_cleanly && r.exited_cleanly ? "" : ", a command failed");
        return parsed.exited_cleanly && r.exited_cleanly && parsed.lines == 1 && r.lines == 1 &&
                       beyond * 100 <= percent * line_kib
                   ? 0
                   : 1;
    }
    if (argc < 7 || std::strcmp(argv[5], "--") != 0) {
        std::fprintf(stderr, "usage: peak_rss SMALL LARGE MARGIN_KIB messages|records -- "
                             "COMMAND...\n"
                             "       peak_rss --one-list ELEMENTS LIMIT_KIB -- COMMAND...\n"
                             "       peak_rss --one-document ELEMENTS PERCENT -- BASE... "
                             "-- COMMAND...\n");
        return 2;
    }
    const size_t small = std::strtoul(argv[1], nullptr, 10);
    const size_t large = std::strtoul(argv[2], nullptr, 10);
    const long margin = std::strtol(argv[3], nullptr, 10);
    const bool per_record = std::strcmp(argv[4], "records") == 0;
    char **command = argv + 6;

    bool ok = true;
    long peaks[2] = {0, 0};
    const size_t counts[2] = {small, large};
    for (int i = 0; i < 2; ++i) {
        const run_result r = run(command, {counts[i], shape::messages});
        const size_t expected = per_record ? r.records : counts[i];
        std::printf("%zu messages: peak resident size %ld KiB, %zu lines out of "
                    "%zu expected%s\n",
                    counts[i], r.peak_kib, r.lines, expected, r.exited_cleanly ? "" : ", command failed");
        ok = ok && r.exited_cleanly && r.lines == expected;
        peaks[i] = r.peak_kib;
    }
    if (peaks[1] > peaks[0] + margin) {
        std::printf("FAIL: %zu messages took %ld KiB more than %zu (margin %ld KiB)\n", large, peaks[1] - peaks[0],
                    small, margin);
        ok = false;
    }
    return ok ? 0 : 1;
}
