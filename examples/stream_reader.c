/* SPDX-License-Identifier: MIT */
#define _POSIX_C_SOURCE 200809L /* strnlen under -std=c11 */
#include <djson/cjsonapi.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Newline-delimited device_online_status messages from standard input (a
 * socket would do as well), read `piece` bytes at a time. The scanner reads
 * each byte once, however the bytes come, and says where a message ends;
 * only then is the message decoded, once. A message that is not all here
 * yet waits in the buffer for the next read; a broken one is reported and
 * skipped up to the next newline, and so is one longer than the buffer. */
int main(int argc, char **argv)
{
    static char buf[8192];
    const long piece = argc > 1 ? strtol(argv[1], NULL, 10) : 4096;
    if (piece < 1 || piece > (long)sizeof buf)
        return 2;
    size_t held = 0;   /* bytes in buf, from a message's start on */
    int skipping = 0;  /* dropping a broken message up to its newline */
    int message = 1;   /* number of the message at buf, for reports */
    cjson_stream scan; /* how far the message at buf has been scanned */
    cjson_stream_init(&scan);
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
            size_t end;
            int status = cjson_stream_scan(&scan, buf + at, held - at, &end);
            if (status == DJSON_INCOMPLETE)
                break; /* keep the tail: the rest of it comes with the next read */
            if (status == 0) {
                device_online_status s;
                size_t stop;
                (void)cjson_parse_and_fetch_len(buf + at, end, CJSON_DEVICE_ONLINE_STATUS, &s, 1, &stop);
                printf("%d: %.*s %.*s online=%d\n", message, (int)strnlen(s.device_mac, sizeof s.device_mac),
                       s.device_mac, (int)strnlen(s.ip, sizeof s.ip), s.ip, (int)s.is_online);
            } else { /* DJSON_NOT_JSON: no more bytes can mend it */
                printf("%d: broken at byte %zu of the message\n", message, end);
                skipping = 1;
            }
            ++message;
            at += end;
            cjson_stream_init(&scan); /* the next message starts at `at` */
        }
        memmove(buf, buf + at, held - at); /* the scanner does not mind the move */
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
            cjson_stream_init(&scan);
        }
    }
}
