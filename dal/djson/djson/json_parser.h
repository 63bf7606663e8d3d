/* SPDX-License-Identifier: MIT */
/*
 * json_parser.h - the JSON document API of libdjson.
 *
 * A document is JSON text parsed into a tree that the caller reaches only
 * through an opaque handle (const void *), also for the operations that
 * change it. Values are addressed by a key path and a final key, the tag
 * (or by a JSON Pointer, see parsGetTypeAt and the functions after it):
 *
 *   path     array of zero-terminated object keys, walked in order from the
 *            handle's root; may be NULL when pathlen is 0 or less.
 *   pathlen  number of keys of path to walk; 0 or a negative number walks
 *            none, so the walk stays at the root. A NULL key within pathlen
 *            (or a NULL path with a positive pathlen) counts as a missing key.
 *   tag      the member of the node the path reaches. Getters with a NULL tag
 *            read the node the path reaches itself; setters need a tag.
 *
 * Keys match as the codec's decoder matches them: ASCII letters without
 * regard to case, every other byte only itself, whatever the locale (LC_CTYPE
 * plays no part: under a Turkish locale "IP" is still found as "ip", and
 * the byte 0xDD is not "i"). The first matching member wins. Members without
 * a key (the elements of a parsed array) never match. Each step of the walk
 * is a linear search of one object's members.
 *
 * Handles:
 *   document handle  from parsParseDoc or parsNewDoc; owns its tree until
 *                    parsDestroy.
 *   cursor handle    given by parsForEach to its per-item callback; stands
 *                    for the current array element, owns nothing, and is
 *                    valid only during that callback. Every operation below
 *                    accepts it and works within the element, as on a
 *                    document whose root is that element; parsDestroy
 *                    ignores it.
 * A handle argument is NULL, a document handle not yet destroyed, or the
 * cursor of a running callback. NULL and a record that is neither kind (also
 * one whose memory still holds a destroyed handle) are refused as described
 * at each operation; no test can make an arbitrary or released pointer safe.
 *
 * Failure flag: a handle fails for good when a write through it could not be
 * done (see the setters). From then on every operation on that handle except
 * parsDestroy returns false or NULL at once; nothing clears the flag. A
 * cursor's flag is its own: a failed write through a cursor leaves the
 * document's handle usable.
 *
 * Nothing is rolled back: objects made along a path stay when the write at
 * its end fails for lack of memory or for a NULL tag. A write that the
 * setters refuse up front (see there) makes nothing. Nothing is printed;
 * results are the only report.
 *
 * Depth: a document's arrays and objects nest at most 1000 deep, counting
 * the top value as the first level: the most that cJSON_Parse reads. The
 * setters refuse to go deeper, so every document prints, and its text
 * parses again.
 *
 * Stack: nothing recurses. Each call takes a fixed stack that does not grow
 * with the document's depth (deeper nesting takes heap); the figure at each
 * declaration is the most it was measured to take, by painting a thread's
 * stack, on x86-64 / 32-bit ARM, with the deepest documents, the C
 * library's malloc and free included. A number that is not a plain integer
 * of up to 15 digits is read with the C library's strtod, which takes about
 * 1 KiB more while it runs. A document of 1000 levels is parsed, printed,
 * walked and released on a thread of 16 KiB.
 *
 * Concurrency: the library keeps no global or static state, installs no
 * cJSON hooks and never touches cJSON's global error pointer. Calls on
 * different documents may run at the same time. Getters, parsGetType,
 * parsGetSize, parsGetText, their pointer forms (parsGetTypeAt,
 * parsGetSizeAt, parsGetTextAt), parsDoc2String and parsDoc2StringIndent
 * only read; a setter, parsSetText, parsSetTextAt, parsDelete,
 * parsDeleteAt, parsDestroy and also parsForEach (which marks
 * the nodes it stands on while it runs) must not overlap with any other
 * call on that document or its cursors. Nothing is locked; the caller
 * orders them.
 */
#ifndef DJSON_JSON_PARSER_H
#define DJSON_JSON_PARSER_H

#include <stddef.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* Defined exactly as in cjsonapi.h, so either header may come first. */
#ifndef DJSON_API
#if defined(__GNUC__)
#define DJSON_API __attribute__((visibility("default")))
#else
#define DJSON_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The kinds of value parsGetType reports. */
#define PARS_NONE 0   /* the walk reaches no node */
#define PARS_NULL 1   /* null */
#define PARS_BOOL 2   /* true or false */
#define PARS_NUMBER 3 /* a number */
#define PARS_STRING 4 /* a string */
#define PARS_ARRAY 5  /* an array */
#define PARS_OBJECT 6 /* an object */

/*
 * Parse the zero-terminated JSON text `doc` (only read) into a new document.
 * Any text cJSON_Parse accepts (Debian's libcjson1 1.7.15-1+deb12u4, which
 * takes a number of any length whole; see "Which cJSON" in cjsonapi.h) is a
 * document, whatever its top value (object, array, string, number, boolean,
 * null), and no other: the library's own
 * reader reads it into the tree cJSON_Parse would build (the same kinds and
 * values, keys and strings byte for byte as cJSON decodes them). As with
 * cJSON_Parse, only the first JSON value is read; text after it is ignored
 * and does not fail the parse. Arrays and objects nest at most 1000 deep.
 * Stack: 620 / 380 bytes, whatever the depth (strtod aside, see Stack).
 *
 * Returns the document handle, or NULL when `doc` is NULL, does not parse,
 * or memory ran out; nothing stays allocated then. The handle owns the tree
 * and its record (one block with the tree's root, from cJSON's allocator);
 * release both with parsDestroy.
 */
DJSON_API const void *parsParseDoc(const char *doc);

/*
 * parsParseDoc on the first `length` bytes of `text` (only read): a zero byte
 * before them ends the text earlier, and no byte after them is looked at, so
 * the text need not be zero-terminated (a file read, a socket buffer).
 *
 * stop  NULL, or where the offset from `text` is stored at which reading
 *       stopped, as cjson_parse_and_fetch_len gives it on the same bytes:
 *       just past the value when the text parses (what follows it is
 *       ignored, as parsParseDoc ignores it); where the text broke when it
 *       does not parse; `length` when the text is only unfinished (it runs
 *       to `length`, with no zero byte, and nothing in it is wrong so far,
 *       whitespace alone or no bytes included). 0 for a NULL text. Always
 *       written, also when memory ran out.
 *
 * Returns as parsParseDoc: the document handle, or NULL when `text` is NULL,
 * the bytes do not parse, or memory ran out. Stack: as parsParseDoc's.
 */
DJSON_API const void *parsParseDocLen(const char *text, size_t length, size_t *stop);

/* A new document whose root is an empty object: parsParseDoc("{}"). NULL only
 * when memory ran out. */
DJSON_API const void *parsNewDoc(void);

/*
 * The compact text of the handle's tree (no whitespace between tokens); on a
 * cursor, the current element and everything beneath it. Byte for byte what
 * cJSON_PrintUnformatted gives, strings and keys escaped as cJSON escapes
 * them, except numbers, which cJSON prints with 15 significant digits where
 * those come within a tolerance of the value. Here every number reads back
 * as exactly the double the document holds:
 *   an integer of magnitude below 1e21   its exact digits, without exponent:
 *                                        1000000, -0, 9007199254740992,
 *                                        123456789012345680 (all 64-bit
 *                                        integers that a double holds)
 *   any other finite number              the shortest text that reads back
 *                                        as the same double, in the shorter
 *                                        of the plain and exponent forms (the
 *                                        plain one on a tie), as C++'s
 *                                        std::to_chars writes it: 0.1,
 *                                        0.30000000000000004, 1e-04, 5e-324,
 *                                        1.7976931348623157e+308; from 1e21 on
 *                                        integers too: 1e+21, 1e+300
 *   NaN and the infinities (1e400 in     null, as cJSON prints them: JSON has
 *   parsed text reads as infinity)       no form for them; the setters never
 *                                        make one
 * The decimal point is '.' whatever the locale (LC_NUMERIC). Stack: 760 /
 * 550 bytes, whatever the depth.
 *
 * Returns a new zero-terminated text that belongs to the caller, who
 * releases it with free() (with the matching free function if the
 * application installed other cJSON hooks; cJSON_free fits both). Every call
 * makes a separate text; the handle keeps no reference to it.
 * NULL: invalid handle, failed handle, or the printer ran out of memory.
 * (Also, as from cJSON_PrintUnformatted, for a tree that no document API
 * call makes: a node of no kind cJSON prints, a raw node without text.)
 */
DJSON_API char *parsDoc2String(const void *h);

/*
 * The handle's tree as parsDoc2String prints it (the same strings, keys and
 * exact numbers, the same result for a cursor), laid out for reading:
 *   1 to 8   that many spaces per level of nesting; each member or element
 *            on a line of its own, "key": value (one space after the
 *            colon), the closing bracket on a line of its own at its
 *            container's level; an empty container as {} or []. No line
 *            ends in a space and the text ends without a newline:
 *              {
 *                "a": [
 *                  1,
 *                  {}
 *                ]
 *              }
 *   0        exactly parsDoc2String's text.
 *   -1       exactly cJSON_Print's layout, byte for byte, numbers aside
 *            (they stay the library's exact ones): an object's members one
 *            per line, indented by one tab per array and object around
 *            them,
 *            "key":<tab>value; an array's elements on one line, separated
 *            by ", "; an empty object as "{", a line break, the tabs of its
 *            level and "}".
 * Every layout parses back (parsParseDoc, cJSON_Parse) to the same tree.
 * Nothing recurses; stack: as parsDoc2String's (its own frame is 16 bytes
 * larger), whatever the depth and the indent.
 *
 * Returns a new zero-terminated text that belongs to the caller (released
 * as parsDoc2String's). NULL: invalid or failed handle, `indent` outside -1
 * to 8, or the printer ran out of memory.
 */
DJSON_API char *parsDoc2StringIndent(const void *h, int indent);

/*
 * Release a document handle: its tree and its record. Afterwards the value
 * must not be passed again. A document whose failure flag is set is released
 * like any other. NULL, an invalid record and a cursor handle are ignored
 * (so a callback's parsDestroy on its cursor does nothing), and so is a
 * document that a parsForEach is walking: the walk's callback cannot
 * release the tree under it. Stack: 140 / 70 bytes, whatever the depth.
 */
DJSON_API void parsDestroy(const void *h);

/*
 * Getters: read the value at path/tag of handle `h`.
 *
 * Checked in order: invalid handle -> false; failed handle -> false; the
 * walk reaches no node (a key of the path or the tag missing) -> false; the
 * node is of another kind -> false. Otherwise the value is stored and the
 * result is true. On false nothing is written (parsGetString: see there).
 * Getters never change the tree or the handle's failure flag.
 *
 * parsGetInt     a number, as cJSON's integer form (valueint): a fraction is
 *                cut toward zero, values beyond the int range give INT_MAX
 *                or INT_MIN.
 * parsGetDouble  a number (valuedouble).
 * parsGetBool    true or false; stores exactly 1 or 0. Numbers do not count.
 * parsGetString  a string, copied as snprintf(buf, bufsize, "%s", text).
 *                True only when the whole text and its zero fit (its length
 *                is less than bufsize). A longer text leaves its first
 *                bufsize - 1 bytes and a zero in buf and gives false. With a
 *                bufsize of 0, or a negative one, nothing is written and the
 *                result is false. buf may be NULL only with a bufsize of 0.
 */
DJSON_API bool parsGetInt(const void *h, const char **path, int pathlen, const char *tag, int *res);
DJSON_API bool parsGetDouble(const void *h, const char **path, int pathlen, const char *tag, double *resp);
DJSON_API bool parsGetBool(const void *h, const char **path, int pathlen, const char *tag, bool *res);
DJSON_API bool parsGetString(const void *h, const char **path, int pathlen, const char *tag, char *buf, int bufsize);

/*
 * Setters: make the member `tag` of the node that the path reaches hold `v`.
 * Missing objects of the path are made (empty objects, appended after the
 * existing members). A new tag is appended after the existing members. An
 * existing one (matched as above) keeps its node and its place and takes
 * the new value, whatever it held (also an object or array with all beneath
 * it, which is released), and the spelling of `tag`.
 *
 * Only objects and arrays take members. A member added to an array, or an
 * object a path makes in one, is printed as an element (its key is not
 * printed; the getters still find it by its key until the text is parsed
 * again). A string, number, boolean or null takes none: a setter whose path
 * steps through one, or ends at one, is refused.
 *
 * Checked in order, with what each leaves in the failure flag:
 *   invalid handle or failed handle      -> false; nothing changed.
 *   parsSetDouble (and so parsSetInt) of NaN or an infinity
 *                                        -> false; nothing changed; flag
 *                                           unchanged, the handle stays
 *                                           usable.
 *   the path is too deep (see Depth): more than 999 keys on a document
 *   handle, since the object it reaches would nest at level 1001; on a
 *   cursor, more than 999 less the number of arrays and objects around its
 *   element; or
 *   the path steps through, or ends at, a node other than an object or an
 *   array                                -> false; nothing changed, no
 *                                           object of the path made; flag
 *                                           unchanged.
 *   a path object could not be made (out of memory, or a NULL key)
 *                                        -> false; flag unchanged; the
 *                                           objects made before it stay.
 *   tag NULL, the value could not be made, or its key could not be copied
 *   (out of memory)                      -> false; the handle FAILS (flag
 *                                           set); the objects made for the
 *                                           path stay, the member is as it
 *                                           was, nothing leaks.
 * Otherwise true.
 *
 * parsSetInt     stores (double)v through parsSetDouble (exact for every int).
 * parsSetDouble  a finite number; NaN and the infinities are refused (JSON
 *                has no form for them).
 * parsSetBool    true or false.
 * parsSetString  a copy of the zero-terminated text `buf`; a NULL buf counts
 *                as a value that could not be made.
 */
DJSON_API bool parsSetInt(const void *h, const char **path, int pathlen, const char *tag, int v);
DJSON_API bool parsSetDouble(const void *h, const char **path, int pathlen, const char *tag, double v);
DJSON_API bool parsSetBool(const void *h, const char **path, int pathlen, const char *tag, bool v);
DJSON_API bool parsSetString(const void *h, const char **path, int pathlen, const char *tag, const char *buf);

/*
 * Reading a node of any kind. Each takes h, path, pathlen and tag as the
 * getters do (a NULL tag: the node the path reaches itself) and checks the
 * handle first. None changes the tree or the failure flag.
 *
 * parsGetType  -1: invalid or failed handle. PARS_NONE (0): the walk reaches
 *              no node. Otherwise the node's kind: PARS_NULL, PARS_BOOL,
 *              PARS_NUMBER, PARS_STRING, PARS_ARRAY or PARS_OBJECT.
 * parsGetSize  the number of elements of an array or members of an object;
 *              -1 for an invalid or failed handle, a missing node, or a node
 *              of any other kind. Linear in that number.
 * parsGetText  the compact text of the node and all beneath it, printed
 *              exactly as parsDoc2String prints (exact numbers); a member's
 *              key is not part of it. A new zero-terminated text that
 *              belongs to the caller, who releases it with free() (as for
 *              parsDoc2String). NULL: invalid or failed handle, missing
 *              node, or memory ran out. Stack: as parsDoc2String's.
 * parsGetType and parsGetSize take a few dozen bytes of stack.
 */
DJSON_API int parsGetType(const void *h, const char **path, int pathlen, const char *tag);
DJSON_API int parsGetSize(const void *h, const char **path, int pathlen, const char *tag);
DJSON_API char *parsGetText(const void *h, const char **path, int pathlen, const char *tag);

/*
 * parsSetText: make the member `tag` of the node the path reaches hold the
 * JSON value of the zero-terminated text `json`, of any kind: object, array,
 * string, number, boolean or null. The text is read as parsParseDoc reads a
 * document, except that only whitespace may follow the value, and that no
 * number in it may read as an infinity.
 *
 * Whitespace here, as everywhere the library reads JSON text, is what cJSON
 * skips between tokens: every byte from 1 to 32, not only JSON's space, tab,
 * line feed and carriage return. So "1\x01" and "[]\x0b" are taken, as
 * cJSON_Parse takes them (and a byte order mark may open the text).
 *
 * A number beyond the doubles' range (1e400, -1e999, an integer of 310
 * digits) reads as an infinity, which JSON has no form for: the text is
 * refused, as parsSetDouble refuses one. parsParseDoc still reads such a
 * number as cJSON does. (A number of 64 bytes or more is read from a copy
 * on the heap; when memory runs out for that copy the text is refused the
 * same way.)
 *
 * Checked in order: invalid or failed handle -> false; `json` NULL, not
 * such a text, or holding such a number -> false, nothing changed (no object
 * of the path made), flag unchanged. Then the setters'
 * rules and results, in their order, with the depth counted through the
 * value's own nesting (a path plus a value nested n deep must stay within
 * the 1000 levels, so the document still parses again). Out of memory while
 * the value is built counts as a value that could not be made.
 * Stack: as parsParseDoc's.
 */
DJSON_API bool parsSetText(const void *h, const char **path, int pathlen, const char *tag, const char *json);

/*
 * parsDelete: remove the first member matching `tag` (as above) of the node
 * the path reaches: a member of an object, or an element of an array that a
 * setter gave a key. The member and all beneath it are released.
 *
 * Checked in order: invalid or failed handle, `tag` NULL, the walk reaches
 * no node, no member matches, or the write would break a running
 * parsForEach (see there) -> false, nothing changed. True when the member
 * was removed. Nothing is ever made; the failure flag is never set.
 */
DJSON_API bool parsDelete(const void *h, const char **path, int pathlen, const char *tag);

/*
 * JSON Pointer access (RFC 6901): the node is named by one zero-terminated
 * text, `pointer`, in place of path and tag, and array elements are reached
 * by their index.
 *
 * Syntax: "" is the handle's root (on a cursor, its element). Otherwise the
 * pointer is a sequence of reference tokens, each led by '/': "/a/0/b"
 * walks key "a", element 0, key "b"; "/" is the one empty token. Within a
 * token "~1" stands for '/' and "~0" for '~'. A pointer that does not start
 * with '/' (other than ""), holds a '~' followed by anything but '0' or '1',
 * or is NULL, is malformed: every function below refuses it as it refuses a
 * node that is missing, and no write touches the tree.
 *
 * Tokens:
 *   on an array   an index: decimal digits without a leading zero ("0"
 *                 itself aside), less than the array's size. Any other
 *                 token ("01", "-1", "x", "-", the size) reaches nothing
 *                 there, except as parsSetTextAt appends.
 *   on an object  a key, decoded (~1, ~0), matched by the library's one key
 *                 rule (see the top of this header): ASCII letters without
 *                 regard to case, the first matching member. RFC 6901
 *                 compares keys exactly; this library does not, so that a
 *                 pointer, a key path and the codec's decoder all reach the
 *                 same member of one document. A key holding '/' or '~'
 *                 is written with ~1 and ~0.
 *   on anything else (string, number, boolean, null)   nothing.
 *
 * The handle's checks, results, failure flag, depth, walk refusals (see
 * parsForEach) and stack are those of the path function of the same name;
 * only the naming of the node differs. Cursor handles work as they do
 * there. Each token is a linear search of its node's members. Stack, as
 * whatever the pointer's length: parsGetTypeAt, parsGetSizeAt and
 * parsDeleteAt about 100 bytes on x86-64; parsGetTextAt as parsDoc2String;
 * parsSetTextAt as parsParseDoc.
 *
 * parsGetTypeAt  -1: invalid or failed handle. PARS_NONE (0): malformed
 *                pointer, or it reaches no node. Otherwise the node's kind.
 * parsGetSizeAt  the number of elements or members of the array or object
 *                the pointer reaches; -1 for anything else.
 * parsGetTextAt  as parsGetText: the node's compact text, released by the
 *                caller with free(); NULL for an invalid or failed handle, a
 *                malformed pointer, a missing node, or out of memory.
 * parsSetTextAt  make what the pointer reaches hold the value of the JSON
 *                text `json`, read as parsSetText reads it (whitespace,
 *                infinities and all):
 *                  ""                the root's value is replaced in place
 *                                    (a document's root may become any
 *                                    kind).
 *                  an existing node  its value is replaced in place, as the
 *                                    path setters replace a member: an
 *                                    object member takes the spelling of
 *                                    the token, an array element keeps its
 *                                    place.
 *                  the last token on an array: '-' or the array's size
 *                                    appends an element.
 *                  the last token on an object, missing: a member appended
 *                                    under the decoded token.
 *                  a token before the last one that reaches nothing: an
 *                                    empty object is made there and the
 *                                    walk goes on in it (appended to an
 *                                    array for '-' or its size, added to an
 *                                    object under the decoded token); an
 *                                    array is never made, so later tokens
 *                                    are keys even where they are digits.
 *                Checked in order, as parsSetText: invalid or failed handle
 *                -> false; `json` NULL, not one value, or with a number
 *                that reads as an infinity -> false, nothing changed, flag
 *                unchanged; then malformed pointer, too deep (a pointer of n
 *                tokens counts as a path of n - 1 keys, "" as -1), a token
 *                that steps into or ends past a string, number, boolean or
 *                null, an array token that is no index up to the size (or
 *                '-', for appending), or a write a running walk refuses ->
 *                false, nothing made, flag unchanged; an object of the way
 *                could not be made (out of memory) -> false, flag unchanged,
 *                the objects made before it stay; the value or its key
 *                could not be made (out of memory) -> false, the handle
 *                FAILS. Otherwise true.
 * parsDeleteAt   remove the node the pointer reaches, with all beneath it:
 *                an object's member or an array's element (the ones after
 *                it move up one index). False, nothing changed: invalid or
 *                failed handle, malformed pointer, "" (the root is never
 *                removed), no such node, or a write a running walk refuses.
 *                True when it was removed. The failure flag is never set.
 */
DJSON_API int parsGetTypeAt(const void *h, const char *pointer);
DJSON_API int parsGetSizeAt(const void *h, const char *pointer);
DJSON_API char *parsGetTextAt(const void *h, const char *pointer);
DJSON_API bool parsSetTextAt(const void *h, const char *pointer, const char *json);
DJSON_API bool parsDeleteAt(const void *h, const char *pointer);

/* Root getters: the getter of the same kind with path NULL and pathlen 0,
 * with its result unchanged. */
DJSON_API bool parsGetRootInt(const void *h, const char *tag, int *resp);
DJSON_API bool parsGetRootDouble(const void *h, const char *tag, double *resp);
DJSON_API bool parsGetRootBool(const void *h, const char *tag, bool *resp);
DJSON_API bool parsGetRootString(const void *h, const char *tag, char *buff, int buffsize);

/*
 * Per-item callback of parsForEach: `cursor` stands for element `index`
 * (counted from 0) of the array; `up` is parsForEach's `up`, unchanged.
 * Return true to go on, false to stop. Every call of one parsForEach gets
 * the same cursor value, valid only until the callback returns.
 */
typedef bool (*parsPerItemFn)(const void *cursor, int index, void *up);

/*
 * Call `peritem` for each element of an array of `h`'s tree, in order.
 *
 * The array is the member `tag` of the node the path reaches, or with a NULL
 * tag that node itself (with pathlen 0, the handle's own root: a document
 * that is a bare array). Nothing is created.
 *
 * The callback may read and write its element through the cursor (writes are
 * in the document at once), print it, and iterate an array inside it with a
 * nested parsForEach, which gets its own cursor. A failed write through the
 * cursor fails that cursor for the rest of this call (the iteration still
 * goes on while the callback returns true) and leaves `h` untouched. The
 * number of elements is taken once, before the first call; elements appended
 * meanwhile are not visited.
 *
 * No call can break a running walk. While it runs, a write through any
 * handle of the document (setters, parsSetText, parsDelete) that would
 * release a node the walk stands on is refused: false, nothing changed,
 * the failure flag unchanged. Such a node is the walked array, one of its
 * elements, or a node above either; so refused are replacing the walked
 * array or any node above it (in a nested walk also the element of an outer
 * walk that holds the inner array), and deleting any of those or any
 * element of a walked array. parsDestroy of the document does nothing
 * meanwhile. Allowed are replacing an element's value in place (an element
 * a setter gave a key: it keeps its node, so a cursor standing on it reads
 * the new value), appending, and writing anywhere else.
 *
 * Returns true when the array was found and every element was passed to
 * `peritem` and every call returned true (an empty array: no call, true).
 * False, without any call: invalid or failed handle, `peritem` NULL, the
 * walk reaches no node, the node is not an array. False after the call for
 * element k when that call returned false (later elements are not visited).
 *
 * Cost: linear in the number of elements, which are visited along cJSON's
 * sibling links. Stack: 90 / 40 bytes besides what the callbacks take,
 * whatever the depth of the path.
 */
DJSON_API bool parsForEach(const void *h, const char **path, int pathlen, const char *tag, parsPerItemFn peritem,
                           void *up);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* DJSON_JSON_PARSER_H */
