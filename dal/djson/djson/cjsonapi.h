/* SPDX-License-Identifier: MIT */
/*
 * cjsonapi.h - message records and the record codec of libdjson.
 *
 * The records below are the in-memory form of the router's JSON messages.
 * Their byte layout is part of the interface: every record is packed (no
 * padding, alignment 1), integers are 32-bit signed in host byte order and
 * may lie at any offset, and a record array steps by exactly sizeof(record).
 *
 * Text fields are fixed-width char arrays that carry no length. A text
 * shorter than its field is followed by at least one zero byte; a text that
 * filled the field when it was decoded has NO terminating zero, so a reader
 * bounds every text by the field's width (strnlen(field, sizeof field)).
 *
 * Records belong to the caller. The codec reads or writes them only during
 * one call and keeps no pointer to them.
 *
 * Concurrency: the codec keeps no global or static state and installs no
 * cJSON hooks. Calls on disjoint records and disjoint trees may run at the
 * same time; the caller keeps other threads away from the records and the
 * tree that one call works on. The decoder reads the text itself and
 * touches no cJSON state at all (no parse, no allocator, no error pointer);
 * like strtod, which it calls for a number that is not a plain integer, it
 * reads the calling thread's locale (its decimal point), so a setlocale in
 * another thread during a decode is the caller's to avoid. The encoder
 * builds cJSON nodes through cJSON's allocator. cJSON_Parse and its variants
 * (which the document API calls) write cJSON's global error pointer on every
 * call, successful ones included, so calls that parse with cJSON race on it:
 * harmless for callers that never read cJSON_GetErrorPtr() (the library
 * never does), but ThreadSanitizer reports it when cJSON is instrumented
 * too, and a caller that reads it while other threads parse may see another
 * parse's value.
 *
 * Which cJSON: where this header says a text parses or is read as cJSON_Parse
 * does, it means cJSON 1.7.15 as Debian 12 builds it (libcjson1
 * 1.7.15-1+deb12u4), which takes a number of any length whole. Upstream's
 * plain 1.7.15 copies at most 63 bytes of a number and reads what follows
 * as the next token, so there `[1` followed by 69 zeros and `]` does not
 * parse. The decoder (and the document API's reader) are this library's own
 * code: on a router whose libcjson1 is older or unpatched (plain 1.7.15; the
 * library runs on 1.7.5 and later) they still accept such a text, and only
 * the router's own cJSON_Parse refuses it. What the decoder and the reader
 * accept and refuse does not depend on the libcjson1 installed.
 */
#ifndef DJSON_CJSONAPI_H
#define DJSON_CJSONAPI_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <cjson/cJSON.h>

#if !defined(__GNUC__)
#error "libdjson's records need a compiler that supports __attribute__((packed))"
#endif
#ifndef DJSON_API
#define DJSON_API __attribute__((visibility("default")))
#endif
#define DJSON_PACKED __attribute__((packed))

#ifdef __cplusplus
#define DJSON_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define DJSON_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Keys. The comment at each field gives the JSON key that fills it when
 * decoding, for a text its copy width (the strncpy width described at
 * cjson_parse_and_fetch) and, where a code of the record differs, that
 * code's width; then the key the encoder writes, where it differs from the
 * decoder's. Keys match without regard to ASCII letter case.
 */

/* One interface entry of router_information (an object of "interfaces"). */
typedef struct DJSON_PACKED interface_info {
    char name[8]; /* key "name", copy 8 */
    char type[8]; /* key "type", copy 8 */
} interface_info;

/* Structure code 1. */
typedef struct DJSON_PACKED router_information {
    char router_name[32];       /* key "name", copy 32; encoded as "Name" */
    char model_name[32];        /* key "model", copy 32; encoded as "Model" */
    char feature_set_level[16]; /* key "feature_set_level", copy 16 */
    /* key "interfaces": an array of objects, at most 6 read. Entries past the
     * number of interface objects of a decoded message keep what the caller
     * put there; the record holds no count. */
    interface_info interface[6];
} router_information;

/* Structure codes 2 and 12. */
typedef struct DJSON_PACKED device_discovery {
    char device_did[64];          /* key "did", copy 64 */
    char device_displayname[32];  /* key "display_name", copy 32 */
    char device_type[32];         /* key "device_type", copy 32 */
    char device_manufacturer[32]; /* key "device_manufacturer", copy 32 */
    char device_mac[18];          /* key "mac", copy 18 */
    char device_ip[16];           /* key "ip", copy 16 */
    char device_os[16];           /* key "device_os", copy 16 */
    char device_os_version[16];   /* key "device_os_version", copy 16 */
    /* key "traffic_blocked". 1: the device's traffic is blocked, 0: not */
    int32_t traffic_blocked;
} device_discovery;

/* Structure code 3. */
typedef struct DJSON_PACKED subscription_changed {
    char status[8]; /* key "status", copy 8 */
    /* key "expiry". Declared long on the router, where long is 32 bits;
     * int32_t keeps the record at 12 bytes on every host. Passed through,
     * no unit. */
    int32_t expiry_time;
} subscription_changed;

/* Structure code 4. */
typedef struct DJSON_PACKED registeration_status {
    char error[32];     /* key "error", copy 32; encoded as "status" */
    int32_t successful; /* key "successful". Non-zero: the registration succeeded */
} registeration_status;

/* Structure codes 5 and 11. */
typedef struct DJSON_PACKED device_list_updated {
    char device_id[64]; /* key "device_id", copy 64; encoded as "deviceid" */
    char status[8];     /* key "status", copy 8 */
} device_list_updated;

/* Structure code 6. */
typedef struct DJSON_PACKED version_info {
    char patch_level[32]; /* key "patch_level", copy 32 */
    char version[16];     /* key "version", copy 16 */
} version_info;

/* Structure code 7. */
typedef struct DJSON_PACKED device_info {
    char device_id[64]; /* key "device_id", copy 64 */
    char name[64];      /* key "name", copy 64 */
    /* key "traffic_blocked". 1: blocked, 0: not; other values are not
     * encoded */
    int32_t traffic_blocked;
} device_info;

/* Structure codes 8 and 13. */
typedef struct DJSON_PACKED device_online_status {
    char device_mac[18]; /* key "mac", copy 18 */
    char ip[16];         /* key "ip", copy 16 */
    char interface[32];  /* key "interface", copy 32 */
    char hostname[64];   /* key "hostname", copy 64 */
    int32_t is_online;   /* key "is_online". 1: online; any other value reads as offline */
} device_online_status;

/* One MAC entry: a MAC address with its IP address (an object of "macs"). */
typedef struct DJSON_PACKED device_mac_info {
    char mac[18]; /* key "mac", copy 18 */
    char ip[16];  /* key "ip", copy 16 */
} device_mac_info;

/* Structure codes 9, 14 and 15 (code 15 fills device_did only). */
typedef struct DJSON_PACKED device_list_ondemand {
    /* key "did", copy 64; code 15: the list's string itself, copy 64 */
    char device_did[64];
    char device_manufacturer[32]; /* key "device_manufacturer", copy 32 */
    /* key "macs": an array of objects, at most 10 read. Entries past the
     * number of MAC objects of a decoded message keep what the caller put
     * there; the record holds no count. */
    device_mac_info dev_mac[10];
    char displayname[32]; /* key "display_name", copy 32 */
    char devicetype[32];  /* key "device_type", copy 32 */
    /* Code 14 copies only 16 bytes into each of these two and leaves bytes
     * 16 to 31 as they were. */
    char deviceos[32];        /* key "device_os", copy 32; code 14: 16 */
    char deviceosversion[32]; /* key "device_os_version", copy 32; code 14: 16 */
    int32_t traffic_blocked;  /* key "traffic_blocked". 1: blocked, 0: not */
} device_list_ondemand;

/* Structure code 10. */
typedef struct DJSON_PACKED satellite_remove_info {
    char mac[18]; /* key "mac", copy 18 */
} satellite_remove_info;

/* Structure code 16: one device identifier with up to 256 MAC entries. Each
 * text field is one byte wider than what the decoder copies into it, and is
 * cleared first, so it always ends with a zero byte. */
typedef struct DJSON_PACKED device_list_multimac_oneuuid {
    device_mac_info dev_mac[256]; /* key "macs": an array of objects, at most 256 read */
    char device_did[65];          /* key "did", copy 64 */
    char displayname[33];         /* key "display_name", copy 32 */
    char devicetype[33];          /* key "device_type", copy 32 */
    char device_manufacturer[33]; /* key "device_manufacturer", copy 32 */
    char deviceos[33];            /* key "device_os", copy 32 */
    char deviceosversion[33];     /* key "device_os_version", copy 32 */
    int32_t traffic_blocked;      /* key "traffic_blocked". 1: blocked, 0: not */
    /* Number of dev_mac entries written for this element, at most 256; -1
     * when the element had no member "macs". */
    int32_t macs_mapped_count;
} device_list_multimac_oneuuid;

/* Structure codes: which message a buffer holds and which record type
 * struct_ptr addresses. Passed to the entry points as unsigned int. */
typedef enum cjson_structure_code {
    CJSON_ROUTER_INFORMATION = 1,          /* router_information */
    CJSON_DEVICE_DISCOVERY = 2,            /* device_discovery */
    CJSON_SUBSCRIPTION_CHANGED = 3,        /* subscription_changed */
    CJSON_REGISTERATION_STATUS = 4,        /* registeration_status */
    CJSON_DEVICELIST_UPDATED = 5,          /* device_list_updated */
    CJSON_VERSIONINFO = 6,                 /* version_info */
    CJSON_DEVICEINFO = 7,                  /* device_info */
    CJSON_DEVICE_ONLINE_STATUS = 8,        /* device_online_status */
    CJSON_DEVICE_LIST_ONDEMAND = 9,        /* device_list_ondemand */
    CJSON_SATELLITEINFO = 10,              /* satellite_remove_info */
    CJSON_MULTI_DEVICELIST = 11,           /* device_list_updated[], decode only */
    CJSON_MULTI_DEVICE_DISCOVERY = 12,     /* device_discovery[], decode only */
    CJSON_MULTI_DEVICE_ONLINE_STATUS = 13, /* device_online_status[], decode only */
    CJSON_MULTI_DEVICE_LIST_ONDEMAND = 14, /* device_list_ondemand[], decode only */
    CJSON_MULTI_ONLY_DID = 15,             /* device_list_ondemand[], device_did only */
    CJSON_MULTI_MAC_ONE_UUID = 16,         /* device_list_multimac_oneuuid[], decode only */
    CJSON_LAST_TAG = 17                    /* bound, names no message; refused */
} cjson_structure_code;

/*
 * Statuses. Every entry point returns one of these or a count (0 or more);
 * they are macros so that C and C++ callers alike can switch on them.
 * The decoder's and the encoder's sets are separate: the same number means
 * different things at the two (-2 is a refused code at the decoder, a bad
 * argument at the encoder), so compare each result with its own set.
 *
 * Decoder (cjson_parse_and_fetch and its variants):
 *   DJSON_BAD_CODE    the structure code is not 1..16
 *   DJSON_NOT_JSON    the text does not parse, and no more bytes can mend it
 *   DJSON_NO_RECORD   no record to write: a NULL record pointer (or
 *                     callback), a negative capacity, or a capacity of 0
 *                     for a one-record code
 *   DJSON_INCOMPLETE  the text is unfinished: it is right so far and ends
 *                     before its value does (length-bounded entry points
 *                     and cjson_stream_scan only); read more bytes and call
 *                     again
 *   DJSON_STREAM_MISUSE  cjson_stream_scan was called with a NULL state, a
 *                     NULL text holding bytes, a shorter text than before
 *                     or a state cjson_stream_init did not set up; nothing
 *                     was read or written
 * Encoder (cjson_create_json_file and what fills a caller's buffer):
 *   DJSON_ENCODE_BAD_ARGUMENT  a NULL record or root, or an argument the
 *                              entry point refuses
 *   DJSON_ENCODE_NO_MEMORY     cJSON could not allocate a node
 *   DJSON_TOO_SMALL            the caller's buffer cannot hold the whole
 *                              text (nothing is written to it)
 */
#define DJSON_BAD_CODE (-2)
#define DJSON_NOT_JSON (-3)
#define DJSON_NO_RECORD (-4)
#define DJSON_INCOMPLETE (-5)
#define DJSON_STREAM_MISUSE (-7)
#define DJSON_ENCODE_BAD_ARGUMENT (-2)
#define DJSON_ENCODE_NO_MEMORY (-3)
#define DJSON_TOO_SMALL (-6)

/*
 * Decode the JSON message `buff` into the record(s) that `cjson_id` names.
 *
 * buff       zero-terminated JSON text, only read. NULL is treated as text
 *            that does not parse. Only its first JSON value is read: text
 *            after it (whitespace, a second value, anything) is ignored, as
 *            cJSON_Parse ignores it, and does not make the text fail to
 *            parse. cjson_parse_and_fetch_len says where that value ended.
 * cjson_id   structure code 1..16.
 * struct_ptr codes 1..10: one writable record of the code's type.
 *            codes 11..16: the first record of a writable record array with
 *            at least as many records as the message's list has elements;
 *            record i is written at i * sizeof(record). There is no capacity
 *            argument: one record is written per element.
 *
 * Checked in this order:
 *   DJSON_BAD_CODE (-2)   cjson_id is not 1..16. Prints exactly one line to
 *       standard output, "Illegal: Structure ID : %d is passed to
 *       function\n", with the code as a signed decimal (so 0xFFFFFFFF shows
 *       as -1). Nothing else is looked at.
 *   DJSON_NO_RECORD (-4)  struct_ptr is NULL. Nothing is parsed or printed.
 *   DJSON_NOT_JSON (-3)   the text does not parse: exactly the texts
 *       cJSON_Parse refuses (Debian's 1.7.15-1+deb12u4, see "Which cJSON")
 *        (up to the first zero byte; text after the first complete value
 *       is ignored, as cJSON ignores it). No record byte is written,
 *       nothing is printed. The decoder allocates nothing, so
 *       DJSON_NOT_JSON never means that memory ran out.
 * Otherwise:
 *    0  codes 1..10: the record was filled.
 *   n>=0 codes 11..16: the number of elements of the message's root, one
 *       record written per element, in order. A root object counts its
 *       members as elements; a string, number, boolean or null root gives 0.
 *       A root of more than INT_MAX elements gives INT_MAX, and only its
 *       first INT_MAX elements are decoded: the count is never negative.
 * No other value is returned.
 *
 * Keys match without regard to ASCII letter case; of two members matching
 * one key the first is read. Members not in a code's key map are ignored.
 *
 * Text fields are copied as strncpy at the field's copy width: a shorter text
 * is padded with zero bytes to that width, a text of the width or longer is
 * cut to exactly that many bytes with no terminating zero. The copy width is
 * the field's width except: code 16 clears each text field and copies one
 * byte less (always terminated); code 14 copies 16 bytes into deviceos and
 * deviceosversion and leaves their bytes 16..31 as they were.
 *
 * Missing and mistyped members (never an error; the status is unchanged):
 *  - a text member that is missing or not a JSON string: the field is set to
 *    zero bytes over its copy width (the empty text);
 *  - an integer member that is missing stores 0; a present one of any kind
 *    stores cJSON's valueint (true gives 1, a string 0; saturated at the
 *    int32 range);
 *  - codes 1..10 with a root that is not an object: every field is written
 *    as missing; nested entries are left alone;
 *  - a list element that is not an object (codes 11..14, 16) or not a
 *    string (code 15) is counted and written as with every member missing;
 *  - an interface or MAC object that is not an object, lacks a member or has
 *    a non-string value: those entry fields are written as empty texts.
 *
 * Nested lists stop at the record's capacity, so nothing is written outside
 * the record: 6 interface entries (code 1), 10 MAC entries (codes 9, 14),
 * 256 MAC entries (code 16). Entries past the stored ones keep what the
 * caller put there. Code 16 stores in macs_mapped_count the number of
 * entries stored (-1 without a member "macs").
 *
 * Output: besides the line for a refused code, code 14 prints the line
 * "Interfaces:" (puts) once per MAC entry it stores. These lines stay as
 * they always were for callers that rely on them; cjson_parse_and_fetch_len
 * and cjson_parse_and_fetch_each print nothing.
 *
 * Records are not cleared first: bytes the message does not reach keep
 * their contents (nested entries past the count; code 14's bytes 16..31 of
 * deviceos and deviceosversion; every field but device_did for code 15).
 *
 * The text is read in place, twice: a first pass checks all of it (and
 * counts a list's elements), and only a text that parses is decoded, in a
 * second pass. No tree is built, nothing is allocated and no cJSON function
 * is called. Each string and number is read as cJSON reads it: escapes
 * decoded (UTF-16 surrogate pairs combined), an escaped zero character
 * ending the text, integers as cJSON's valueint (strtod's value with '.' as
 * the decimal point whatever the locale). Stack: a call uses at most
 * 1.2 KiB on x86-64 and 0.7 KiB on 32-bit ARM (about 970 and 540 bytes
 * measured, with 1000 open arrays, long strings of escapes and every sample
 * message), plus strtod's own for a number that is not a plain integer;
 * nesting depth does not add to it (cJSON's limit of 1000 open arrays and
 * objects is kept as a count).
 */
DJSON_API int cjson_parse_and_fetch(const char *buff, unsigned int cjson_id, void *struct_ptr);

/*
 * As cjson_parse_and_fetch, but never writes more than `capacity` records.
 * Use this one whenever the list length comes from a peer: a message longer
 * than the caller's array cannot make the decoder write past it.
 *
 * capacity  the number of records at struct_ptr.
 *
 * Checked in this order (the first three exactly as cjson_parse_and_fetch):
 *   DJSON_BAD_CODE (-2)   cjson_id is not 1..16; the same line is printed.
 *   DJSON_NO_RECORD (-4)  struct_ptr is NULL.
 *   DJSON_NO_RECORD (-4)  capacity is negative, or 0 for a code 1..10 (no
 *                         record to fill).
 *   DJSON_NOT_JSON (-3)   the text does not parse.
 * Otherwise:
 *    0  codes 1..10: the record was filled.
 *   n>=0 codes 11..16: the message's element count n. The first
 *       min(n, capacity) records are written and nothing after them; a
 *       result above `capacity` tells that the list was cut (as snprintf
 *       tells of a cut text). With a capacity of 0 nothing is written and
 *       the count is still returned, so a caller may size its array first.
 * Code 14 prints its "Interfaces:" lines only for the records it writes.
 */
DJSON_API int cjson_parse_and_fetch_n(const char *buff, unsigned int cjson_id, void *struct_ptr, int capacity);

/*
 * As cjson_parse_and_fetch_n, for a text that need not end in a zero byte
 * (a socket buffer, a file read, a slice of a larger buffer), and that may
 * not be all there yet: an unfinished text has a status of its own.
 * Prints nothing, ever: the result and the records are the whole report.
 *
 * text      the bytes of the message, only read; at most `length` of them
 *           are looked at, and a zero byte before that ends the text, so the
 *           result equals cjson_parse_and_fetch_n on a zero-terminated copy
 *           of text[0..min(length, strnlen(text, length))), except for the
 *           unfinished text below. NULL holds no bytes: with a `length`
 *           of 0 it is an empty buffer (DJSON_INCOMPLETE), with any other a
 *           text that does not parse (DJSON_NOT_JSON).
 * stop      NULL, or where the offset (from `text`) is stored at which cJSON's
 *           cJSON_ParseWithOpts stops on that copy: on success just past the
 *           first value (text after it is ignored, as for
 *           cjson_parse_and_fetch, so the next value of a stream starts
 *           there, after any whitespace), on DJSON_NOT_JSON where the text
 *           broke, on DJSON_INCOMPLETE `length`. Written for the results 0,
 *           n, DJSON_NOT_JSON and DJSON_INCOMPLETE only (0 for a NULL text).
 *
 * Checked in this order:
 *   DJSON_BAD_CODE (-2)   cjson_id is not 1..16. Nothing is printed.
 *   DJSON_NO_RECORD (-4)  struct_ptr is NULL, capacity is negative, or 0
 *                         for a code 1..10.
 *   DJSON_INCOMPLETE (-5) the text is unfinished: it runs to `length` with
 *       no zero byte, nothing in it is wrong so far, and it is not yet a
 *       whole value, so some longer text that starts with it parses (a text
 *       of whitespace only, or of no bytes at all, included). Keep the bytes
 *       and call again with more. No record byte is written.
 *   DJSON_NOT_JSON (-3)   the text does not parse, and no more bytes can
 *       mend it: a wrong byte (the status stays at every length from that
 *       byte on), a zero byte inside `length` before the value is whole, or
 *       more open arrays and objects than cJSON's nesting limit of 1000.
 *       Inside a string whose closing quote has not come yet, an escape is
 *       wrong from the byte that rules out every ending cJSON takes: a
 *       letter after the backslash that names no escape ("\x"), a \u
 *       escape of a lone low surrogate once its four digits are in, a byte
 *       after a high surrogate that cannot begin the \uDC00-\uDFFF escape
 *       cJSON needs there. A \u escape with a byte that is no hex digit
 *       ("\u12G") is not wrong: cJSON reads it as U+0000, so
 *       {"a":"\u12G4"} parses and {"a":"\u12G is unfinished. `stop` is
 *       where cJSON stops on the bytes given: just after the string's
 *       opening quote while it is not closed ({"a":"xy\q gives 6), at the
 *       wrong escape's backslash once it is.
 * Otherwise 0 (codes 1..10) or the element count (codes 11..16), as for
 * cjson_parse_and_fetch_n; code 14 prints no "Interfaces:" lines.
 *
 * A number that ends exactly at `length` is taken as whole, as cJSON takes
 * it: "12" is the value 12 even if a "3" was still to come. A stream of bare
 * numbers therefore needs a delimiter after each (objects, arrays, strings
 * and literals end by themselves). A number inside an array or object that
 * runs to `length` is unfinished ("[12", also "[1e"), since the container
 * is.
 */
DJSON_API int cjson_parse_and_fetch_len(const char *text, size_t length, unsigned int cjson_id, void *struct_ptr,
                                        int capacity, size_t *stop);

/*
 * Decode one element at a time into the caller's single record and hand
 * each to `each`: a list of any length is decoded in the memory of one
 * record. Codes 1..10 give one element (the message itself).
 *
 * text, length, stop   as for cjson_parse_and_fetch_len.
 * record    one record of the type that cjson_id names. Before each element
 *           it is set to zero bytes, so that it holds exactly that element
 *           when `each` sees it.
 * each      called after each element with the record, the element's index
 *           (from 0) and `user`; returns true to go on, false to stop (no
 *           further element is decoded or printed). It may read and change
 *           the record; the record is the library's again when it returns.
 * user      passed to `each` as it is.
 *
 * Checked in this order (nothing is printed, ever):
 *   DJSON_BAD_CODE (-2)   cjson_id is not 1..16.
 *   DJSON_NO_RECORD (-4)  record or each is NULL.
 *   DJSON_INCOMPLETE (-5) the text is unfinished, exactly as for
 *                         cjson_parse_and_fetch_len; `each` is not called.
 *   DJSON_NOT_JSON (-3)   the text does not parse; `each` is not called.
 * Otherwise:
 *    0  codes 1..10: the record was decoded and handed to `each` once.
 *   n>=0 codes 11..16: the message's element count n, also when `each`
 *       stopped early. A list of more than INT_MAX elements gives INT_MAX,
 *       and `each` sees only its first INT_MAX elements (indexes 0 to
 *       INT_MAX - 1): neither the count nor an index is ever negative.
 */
DJSON_API int cjson_parse_and_fetch_each(const char *text, size_t length, unsigned int cjson_id, void *record,
                                         bool (*each)(void *record, int index, void *user), void *user, size_t *stop);

/*
 * Where a message ends, for bytes that come in pieces (a socket, a pipe):
 * a resumable scan that reads each byte once, however the bytes arrive,
 * where calling cjson_parse_and_fetch_len after every read would start
 * again at the message's first byte each time.
 *
 * The state is the caller's, on its stack or in its own structure: no
 * heap, no cJSON, no pointer into the text (the caller may move or grow
 * its buffer between calls), and it may be copied. Its bytes are the
 * scanner's own; 168 bytes on every target. One state follows one text at
 * a time; states of different texts may be used at the same time from
 * different threads.
 */
typedef struct cjson_stream {
    /* The scanner's own: a caller reads and writes none of these. */
    uint64_t scanned;
    uint64_t start;
    uint64_t mark;
    uint32_t check;
    uint32_t hex;
    uint8_t state;
    uint8_t sub;
    uint8_t flags;
    uint8_t spare;
    uint16_t depth;
    uint16_t spare_2;
    uint8_t objects[128];
} cjson_stream;

/*
 * Sets up `s` for a new text: before the first scan, and again after a
 * value was taken from the front of the buffer (the next text starts
 * there). NULL does nothing. Prints nothing.
 */
DJSON_API void cjson_stream_init(cjson_stream *s);

/*
 * Scan the text further. The caller keeps in text[0..length) every byte
 * received since cjson_stream_init, in order, the bytes of earlier calls
 * included (the buffer may have moved); the scanner reads only
 * text[previous length..length), each byte once, so a message costs one
 * pass however it was split, then one decode.
 *
 * end   NULL, or where an offset from `text` is stored: on 0 just past the
 *       value, on DJSON_NOT_JSON where cJSON stops, on DJSON_INCOMPLETE
 *       `length`. Not written on DJSON_STREAM_MISUSE.
 *
 * Results, for every text and every way of splitting it into calls, equal
 * to those of cjson_parse_and_fetch_len on text[0..length) (with a list
 * code's count taken as 0), stop and all:
 *   DJSON_STREAM_MISUSE (-7)  s is NULL; text is NULL with a `length`
 *       other than 0; `length` is below the previous call's; or `s` was not
 *       set up by cjson_stream_init (a state of stack garbage is refused in
 *       all but a chance of about one in four billion, and even then reads
 *       no byte outside text[0..length) and writes none outside `s`).
 *       Nothing is read, `s` and *end are left as they were.
 *   DJSON_INCOMPLETE (-5)  no whole value yet, nothing wrong so far: keep
 *       the bytes, read more and call again with all of them.
 *    0  a whole value is text[0..*end): decode it with
 *       cjson_parse_and_fetch_len or cjson_parse_and_fetch_each (whose
 *       first pass reads it once more), drop those bytes and call
 *       cjson_stream_init before scanning what follows.
 *   DJSON_NOT_JSON (-3)  the bytes do not parse and no more can mend
 *       them; *end is where cJSON stops. Inside a string that has not
 *       closed yet that is just after its opening quote, and moves to the
 *       wrong escape's backslash once the closing quote is scanned: keep
 *       calling only to see that, the status stays.
 * Once the status is 0 it stays 0 for any longer text, and DJSON_NOT_JSON
 * stays DJSON_NOT_JSON; *end stays too, but for a bare number at the root
 * (below) and the closing quote of a broken string.
 *
 * A number at the root that ends exactly at `length` is taken as whole,
 * as cjson_parse_and_fetch_len and cJSON take it: "12" gives 0 with *end 2
 * even if a "3" is still to come (and "12" then "3" gives 0 with *end 3).
 * A stream of bare numbers therefore needs a delimiter after each (a space
 * or a newline), and the caller takes a number only once a byte that is
 * none of 0-9 + - . e E follows it; objects, arrays, strings and literals
 * end by themselves. A number inside an array or object that runs to
 * `length` is unfinished, since its container is. A '.' counts as a
 * decimal point as strtod reads the calling thread's locale; a locale
 * changed between calls on one text is the caller's to avoid.
 *
 * A peer can make a message as long as it likes: a daemon caps the bytes
 * it holds for one message and drops (or closes on) a message that reaches
 * the cap, since DJSON_INCOMPLETE holds for every prefix of a long string
 * or of a deep list.
 *
 * Prints nothing. Stack: at most 192 bytes on x86-64 and 128 bytes on
 * 32-bit ARM (about 100 and 90 measured), whatever the text's depth or length (the state holds cJSON's
 * 1000 levels of nesting as bits).
 */
DJSON_API int cjson_stream_scan(cjson_stream *s, const char *text, size_t length, size_t *end);

/*
 * Add the record(s) at `struct_ptr`, of the type that `cjson_id` names, as
 * members of the caller's JSON node `root`. Produces no text and opens no
 * file: render the tree with cJSON_Print*, release it with cJSON_Delete.
 *
 * root            the node to add to; it is not cleared and existing
 *                 members are neither looked at nor replaced (adding a key
 *                 twice gives two members with that key).
 * cjson_id        structure code 1..10.
 * struct_ptr      the first record, only read (so a pointer to a const
 *                 record is taken as it is); nothing refers to it after the
 *                 call.
 * total_instances the number of consecutive records at struct_ptr.
 *
 * Forms:
 *   count == 1         the record's members are appended to `root` (an
 *                      object);
 *   count >= 2         one object per record, in record order, is appended
 *                      to `root` (an array);
 *   count <= 0         codes 1..9 add nothing; code 10 appends the first
 *                      record's members, as for a count of 1.
 *
 * Checked in this order:
 *   DJSON_ENCODE_BAD_ARGUMENT (-2)  struct_ptr is NULL (nothing printed,
 *       root untouched).
 *   0   cjson_id is not 1..10: prints exactly one line to standard output,
 *       "Illegal: Structure ID : %d is passed to function\n" (the code as a
 *       signed decimal) and adds nothing. Note that -2 here means a NULL
 *       pointer, not a refused code as DJSON_BAD_CODE does for
 *       cjson_parse_and_fetch.
 *   DJSON_ENCODE_BAD_ARGUMENT (-2)  root is NULL (codes 1..10): nothing is
 *       created.
 * Then:
 *   0   every member was added.
 *   DJSON_ENCODE_NO_MEMORY (-3)  cJSON could not allocate a node or key.
 *       Adding stopped there; what was attached before stays in the tree
 *       (nothing is rolled back) and nothing created but not attached is
 *       leaked. The caller still owns and deletes `root` as usual.
 *
 * Keys, in the order they are added (the encoder's own vocabulary; some
 * differ from what cjson_parse_and_fetch reads):
 *   1  "Name" "Model" "feature_set_level" "interfaces" (always 6 objects of
 *      "name" "type")
 *   2  "ip" "mac" "did" "display_name" "device_type" "device_manufacturer"
 *      "device_os" "device_os_version" "traffic_blocked" (1 if non-zero, else 0)
 *   3  "status" "expiry" (the int32 value)
 *   4  "status" (the error text) "successful" (true if non-zero)
 *   5  "deviceid" "status"
 *   6  "version" "patch_level"
 *   7  "device_id" "name" (only when not empty) "traffic_blocked" (only for
 *      0 or 1)
 *   8  "mac" "interface" "ip" "hostname" "is_online" (true only for 1)
 *   9  "did" "device_manufacturer" "macs" (always 10 objects of "mac" "ip")
 *      "display_name" "device_type" "device_os" "device_os_version"
 *      "traffic_blocked" (1 if non-zero, else 0)
 *  10  "mac"
 *
 * Text fields are read up to their first zero byte. A field with no zero
 * within its width (a full-width decoded text) is encoded as all its width
 * bytes; nothing past the field is read, so decoding a full-width text and
 * encoding the record again keeps the whole text.
 *
 * Calls that build different trees may run at the same time, also over the
 * same records; calls adding to one tree must not overlap.
 */
DJSON_API int cjson_create_json_file(cJSON *root, unsigned int cjson_id, const void *struct_ptr, int total_instances);

/*
 * Write the record(s) at `struct_ptr` as JSON text into the caller's buffer,
 * with no tree: the text is exactly what cJSON_PrintUnformatted prints for
 * the tree cjson_create_json_file builds from the same records and count,
 * on a new empty object for one record (and for a count that adds nothing)
 * and on a new empty array for the list form (a count of 2 or more).
 *
 * cjson_id        structure code 1..10.
 * struct_ptr      the first record, only read; nothing refers to it after
 *                 the call. At least one record for code 10 and for a count
 *                 of 1, `total_instances` records for a count of 2 or more.
 * total_instances the number of consecutive records at struct_ptr.
 * buf, size       where the text goes and how many bytes may be written
 *                 there; buf may be NULL when size is 0.
 * length          where the text's length, without the zero byte, is
 *                 stored.
 *
 * The text, as the tree encoder gives it:
 *   count == 1      {the record's members}
 *   count >= 2      [{record 0},{record 1},...], one object per record
 *   count <= 0      code 10: its first record, as for a count of 1;
 *                   codes 1..9: {}
 * The keys, their order, the nested arrays (always 6 or 10 objects), code
 * 7's omitted members and the value conversions are those listed at
 * cjson_create_json_file. A text field is read up to its first zero byte,
 * or all its width when it holds none; nothing past a field is read. Texts
 * are escaped as cJSON escapes them: '"' and '\' with a backslash, the
 * bytes below 0x20 as \b \f \n \r \t or \u00xx (lowercase hex), every
 * other byte as it is, so bytes that are not valid UTF-8 pass through.
 * Integers are written in decimal as cJSON prints them, flags as 0 and 1,
 * true and false.
 *
 * Checked in this order, all before anything is written:
 *   DJSON_ENCODE_BAD_ARGUMENT (-2)  cjson_id is not 1..10, struct_ptr is
 *       NULL, length is NULL, or buf is NULL with a size above 0. *length
 *       is set to 0 when length is not NULL; buf is untouched.
 * Then, as snprintf does, with *length always set to the text's length:
 *   0   size > *length: the text and a zero byte are in buf.
 *   DJSON_TOO_SMALL (-6)  size <= *length; nothing is written to buf. With
 *       size 0 (and buf NULL) this measures the text: allocate *length + 1
 *       bytes and call again. A text longer than SIZE_MAX - 1 bytes (only a
 *       record array of a large part of a 32-bit address space gives one)
 *       reports *length = SIZE_MAX.
 * No other value is returned. -2 stands for any refused argument here,
 * where cjson_parse_and_fetch gives it for a refused code only.
 *
 * Prints nothing, allocates nothing (no cJSON call, no heap), keeps no
 * state. A buffer of at least the longest text the code's records could
 * give (every text byte escaped to six) is written in one walk over the
 * records; a smaller one is walked twice, once to measure and once to
 * write. Stack: at most 0.6 KiB on x86-64 and 0.5 KiB on 32-bit ARM as
 * built for release, whatever the records hold (a nested array is the one
 * level of nesting the records have; nothing recurses deeper).
 *
 * Calls may run at the same time, also over the same records, as long as
 * no other thread writes the records or the buffer during the call.
 */
DJSON_API int cjson_encode_text(unsigned int cjson_id, const void *struct_ptr, int total_instances, char *buf,
                                size_t size, size_t *length);

/*
 * The release of this libdjson, as "MAJOR.MINOR.PATCH" (for example
 * "1.0.0"): the version the library was built as, which the program that
 * calls it may not have been compiled against. The major number is the one
 * in the SONAME (libdjson.so.MAJOR).
 *
 * Returns a zero-terminated text in the library's read-only data, never
 * NULL; the caller must not free or change it. It stays valid while the
 * library is loaded. Prints nothing; may be called from any thread at any
 * time.
 */
DJSON_API const char *djson_version(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The layout is the interface: a caller built with other packing or integer
 * widths fails here instead of corrupting records at run time. */
DJSON_STATIC_ASSERT(sizeof(cjson_structure_code) == 4, "structure code is 4 bytes");
DJSON_STATIC_ASSERT(sizeof(cjson_stream) == 168, "cjson_stream is 168 bytes on every target");
DJSON_STATIC_ASSERT(sizeof(interface_info) == 16, "interface_info layout");
DJSON_STATIC_ASSERT(sizeof(router_information) == 176, "router_information layout");
DJSON_STATIC_ASSERT(offsetof(router_information, interface) == 80, "router_information layout");
DJSON_STATIC_ASSERT(sizeof(device_discovery) == 230, "device_discovery layout");
DJSON_STATIC_ASSERT(offsetof(device_discovery, device_mac) == 160, "device_discovery layout");
DJSON_STATIC_ASSERT(offsetof(device_discovery, traffic_blocked) == 226, "device_discovery layout");
DJSON_STATIC_ASSERT(sizeof(subscription_changed) == 12, "subscription_changed layout");
DJSON_STATIC_ASSERT(offsetof(subscription_changed, expiry_time) == 8, "subscription_changed layout");
DJSON_STATIC_ASSERT(sizeof(registeration_status) == 36, "registeration_status layout");
DJSON_STATIC_ASSERT(sizeof(device_list_updated) == 72, "device_list_updated layout");
DJSON_STATIC_ASSERT(sizeof(version_info) == 48, "version_info layout");
DJSON_STATIC_ASSERT(sizeof(device_info) == 132, "device_info layout");
DJSON_STATIC_ASSERT(offsetof(device_info, traffic_blocked) == 128, "device_info layout");
DJSON_STATIC_ASSERT(sizeof(device_online_status) == 134, "device_online_status layout");
DJSON_STATIC_ASSERT(offsetof(device_online_status, is_online) == 130, "device_online_status layout");
DJSON_STATIC_ASSERT(sizeof(device_mac_info) == 34, "device_mac_info layout");
DJSON_STATIC_ASSERT(sizeof(device_list_ondemand) == 568, "device_list_ondemand layout");
DJSON_STATIC_ASSERT(offsetof(device_list_ondemand, dev_mac) == 96, "device_list_ondemand layout");
DJSON_STATIC_ASSERT(offsetof(device_list_ondemand, displayname) == 436, "device_list_ondemand layout");
DJSON_STATIC_ASSERT(offsetof(device_list_ondemand, deviceos) == 500, "device_list_ondemand layout");
DJSON_STATIC_ASSERT(offsetof(device_list_ondemand, traffic_blocked) == 564, "device_list_ondemand layout");
DJSON_STATIC_ASSERT(sizeof(satellite_remove_info) == 18, "satellite_remove_info layout");
DJSON_STATIC_ASSERT(sizeof(device_list_multimac_oneuuid) == 8942, "device_list_multimac_oneuuid layout");
DJSON_STATIC_ASSERT(offsetof(device_list_multimac_oneuuid, device_did) == 8704, "device_list_multimac_oneuuid layout");
DJSON_STATIC_ASSERT(offsetof(device_list_multimac_oneuuid, traffic_blocked) == 8934,
                    "device_list_multimac_oneuuid layout");
DJSON_STATIC_ASSERT(offsetof(device_list_multimac_oneuuid, macs_mapped_count) == 8938,
                    "device_list_multimac_oneuuid layout");

#endif /* DJSON_CJSONAPI_H */
