/* SPDX-License-Identifier: MIT */
#define _POSIX_C_SOURCE 200809L /* strnlen under -std=c11 */
#include <djson/cjsonapi.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Newline-delimited device_online_status messages from standard input (a
 * socket would do as well), read `piece` bytes at a time. A message that is
 * not all here yet waits in the buffer for the next read; a broken one is
 * reported and skipped up to the next newline. */
int main(int argc, char **argv)
{
    static char buf[8192];
    const long piece = argc > 1 ? strtol(argv[1], NULL, 10) : 4096;
    if (piece < 1 || piece > (long)sizeof buf)
        return 2;
    size_t held = 0;  /* bytes in buf, from a message's start on */
    int skipping = 0; /* dropping a broken message up to its newline */
    int message = 1;  /* number of the message at buf, for reports */
    for (;;) {
        size_t room = sizeof buf - held;
        ssize_t got = read(0, buf + held, room < (size_t)piece ? room : (size_t)piece);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return 2;
        held += (size_t)got;
        size_t at = 0; /* where the next message starts */
        while (at < held) {
            if (skipping) {
                const char *newline = memchr(buf + at, '\n', held - at);
                at = newline != NULL ? (size_t)(newline - buf) + 1 : held;
                skipping = newline == NULL;
                continue;
            }
            device_online_status s;
            size_t stop;
            int status = cjson_parse_and_fetch_len(buf + at, held - at, CJSON_DEVICE_ONLINE_STATUS, &s, 1, &stop);
            if (status == DJSON_INCOMPLETE)
                break; /* keep the tail: the rest of it comes with the next read */
            if (status == 0) {
                printf("%d: %.*s %.*s online=%d\n", message, (int)strnlen(s.device_mac, sizeof s.device_mac),
                       s.device_mac, (int)strnlen(s.ip, sizeof s.ip), s.ip, (int)s.is_online);
            } else { /* DJSON_NOT_JSON: no more bytes can mend it */
                printf("%d: broken at byte %zu of the message\n", message, stop);
                skipping = 1;
            }
            ++message;
            at += stop;
        }
        memmove(buf, buf + at, held - at);
        held -= at;
        if (got == 0) { /* end of input: what is held is whitespace or a message cut off */
            size_t blank = 0;
            while (blank < held && (unsigned char)buf[blank] <= ' ')
                ++blank;
            if (blank < held)
                printf("%d: cut off by the end of input\n", message);
            return 0;
        }
        if (held == sizeof buf) { /* one message fills the buffer: drop it */
            printf("%d: longer than %zu bytes\n", message++, sizeof buf);
            held = 0;
            skipping = 1;
        }
    }
}
