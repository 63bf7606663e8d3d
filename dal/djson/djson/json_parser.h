/* SPDX-License-Identifier: MIT */
/*
 * json_parser.h - the JSON document API of libdjson.
 *
 * A document is JSON text parsed into a tree that the caller reaches only
 * through an opaque handle (const void *), also for the operations that
 * change it. Values are addressed by a key path and a final key, the tag:
 *
 *   path     array of zero-terminated object keys, walked in order from the
 *            handle's root; may be NULL when pathlen is 0 or less.
 *   pathlen  number of keys of path to walk; 0 or a negative number walks
 *            none, so the walk stays at the root. A NULL key within pathlen
 *            (or a NULL path with a positive pathlen) counts as a missing key.
 *   tag      the member of the node the path reaches. Getters with a NULL tag
 *            read the node the path reaches itself; setters need a tag.
 *
 * Keys match as cJSON_GetObjectItem matches them: ASCII letters without
 * regard to case, the first matching member wins. Each step of the walk is a
 * linear search of one object's members.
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
 * Nothing is rolled back: objects made along a path stay even when the write
 * at its end fails. Nothing is printed; results are the only report.
 *
 * Concurrency: the library keeps no global or static state, installs no
 * cJSON hooks and never reads cJSON_GetErrorPtr(). Calls on different
 * documents may run at the same time. Getters and parsDoc2String only read;
 * a setter or parsDestroy on a document must not overlap with any other call
 * on that document or its cursors. Nothing is locked; the caller orders them.
 * (cJSON_Parse itself records the place of a parse error in a global of
 * cJSON's, which concurrent failing parses overwrite; the library ignores it.)
 */
#ifndef DJSON_JSON_PARSER_H
#define DJSON_JSON_PARSER_H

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

/*
 * Parse the zero-terminated JSON text `doc` (only read) into a new document.
 * Any text cJSON_Parse accepts is a document, whatever its top value (object,
 * array, string, number, boolean, null). As with cJSON_Parse, only the first
 * JSON value is read; text after it is ignored and does not fail the parse.
 *
 * Returns the document handle, or NULL when `doc` is NULL, does not parse,
 * or memory ran out; nothing stays allocated then. The handle owns the tree
 * and one malloc'ed record; release both with parsDestroy.
 */
DJSON_API const void *parsParseDoc(const char *doc);

/* A new document whose root is an empty object: parsParseDoc("{}"). NULL only
 * when memory ran out. */
DJSON_API const void *parsNewDoc(void);

/*
 * The compact text of the handle's tree (no whitespace between tokens), as
 * cJSON_PrintUnformatted renders it; on a cursor, the current element and
 * everything beneath it.
 *
 * Returns a new zero-terminated text that belongs to the caller, who
 * releases it with free() (with the matching free function if the
 * application installed other cJSON hooks; cJSON_free fits both). Every call
 * makes a separate text; the handle keeps no reference to it.
 * NULL: invalid handle, failed handle, or the printer ran out of memory.
 */
DJSON_API void *parsDoc2String(const void *h);

/*
 * Release a document handle: its tree and its record. Afterwards the value
 * must not be passed again. A document whose failure flag is set is released
 * like any other. NULL, an invalid record and a cursor handle are ignored
 * (so a callback's parsDestroy on its cursor does nothing).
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
 * existing members). A new tag is appended after the existing members; an
 * existing one (matched as above) is replaced in its place, whatever it
 * held, also an object or array with all beneath it, and takes the spelling
 * of `tag`.
 *
 * Checked in order, with what each leaves in the failure flag:
 *   invalid handle or failed handle      -> false; nothing changed.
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
 * parsSetDouble  a number; one that is not finite prints as null.
 * parsSetBool    true or false.
 * parsSetString  a copy of the zero-terminated text `buf`; a NULL buf counts
 *                as a value that could not be made.
 *
 * Applied to a node that is not an object (an array, string, number, boolean
 * or null), the walk and the write use cJSON's member functions on it as
 * they are: a member added to an array is printed as an element, one added
 * beneath a scalar is found again by the getters but not printed.
 */
DJSON_API bool parsSetInt(const void *h, const char **path, int pathlen, const char *tag, int v);
DJSON_API bool parsSetDouble(const void *h, const char **path, int pathlen, const char *tag, double v);
DJSON_API bool parsSetBool(const void *h, const char **path, int pathlen, const char *tag, bool v);
DJSON_API bool parsSetString(const void *h, const char **path, int pathlen, const char *tag, const char *buf);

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
 * callback may also use the document handle, but must not destroy the
 * document or replace the array or any node above it. The number of
 * elements is taken once, before the first call.
 *
 * Returns true when the array was found and every element was passed to
 * `peritem` and every call returned true (an empty array: no call, true).
 * False, without any call: invalid or failed handle, `peritem` NULL, the
 * walk reaches no node, the node is not an array. False after the call for
 * element k when that call returned false (later elements are not visited).
 *
 * Cost: linear in the number of elements, which are visited along cJSON's
 * sibling links. An array that setters gave members with keys (see the
 * setters on a node that is not an object) is walked by index from its head
 * instead, as a callback may replace such a member: quadratic in n.
 */
DJSON_API bool parsForEach(const void *h, const char **path, int pathlen, const char *tag, parsPerItemFn peritem,
                           void *up);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* DJSON_JSON_PARSER_H */
