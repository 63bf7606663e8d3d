// SPDX-License-Identifier: MIT
// Document API workloads: getters, setters and parsForEach on a document
// made of the example messages, each beside the same work written with
// direct cJSON calls: the same paths walked with cJSON_GetObjectItem, the
// same kind tests, strings copied as the getters copy them (snprintf "%s"),
// arrays walked with cJSON_ArrayForEach, documents printed with
// cJSON_PrintUnformatted.
#include "document_workloads.h"

#include <djson/json_parser.h>

#include <cjson/cJSON.h>

#include "parser_support.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace djson_bench
{
namespace
{

// Ceiling for ours / floor where the two sides do the same work: if the direct calls cost 1000,
// the library's side is meant to stay within 1050.
constexpr double document_target = 1.05;
// Numbers that need all 17 digits take one more round of formatting and
// reading back than cJSON's two.
constexpr double print_numbers_target = 1.05;
// The library reads the text with its own reader into the nodes cJSON makes,
// each member's key and string in its node's block: fewer allocations, and
// cheaper reading.
constexpr double parse_target = 0.80;

// ---------------------------------------------------------------------------
// The direct side
// ---------------------------------------------------------------------------

cJSON *direct_find(cJSON *root, const char *const *path, int pathlen, const char *tag)
{
    // A null root falls through to a null result, and with pathlen 0 the path is not read at all,
    // so the root callers can pass nullptr for it.
    cJSON *node = root;
    // Testing node before each step means a missing key ends the walk with null.
    // cJSON_GetObjectItem ignores case and takes the first member that matches.
    for (int i = 0; node != nullptr && i < pathlen; ++i)
        node = cJSON_GetObjectItem(node, path[i]);
    // A null tag asks for the node at the end of the path itself. The foreach workloads use that
    // to get the "devices" array.
    return node != nullptr && tag != nullptr ? cJSON_GetObjectItem(node, tag) : node;
}

// Returns true only when the member exists, is a string and fits in buf with its terminator.
bool direct_get_string(cJSON *root, const char *const *path, int pathlen, const char *tag, char *buf, int size)
{
    const cJSON *node = direct_find(root, path, pathlen, tag);
    // cJSON_IsString is false for a null node, so a missing member and one of another kind both
    // leave here with buf untouched.
    if (!cJSON_IsString(node) || node->valuestring == nullptr)
        return false;
    // snprintf returns the length the whole string needs, not what it wrote. With size 24, a
    // 23-character string gives 23 and succeeds; one of 24 characters is cut to 23 in buf and the
    // function returns false.
    const int length = std::snprintf(buf, static_cast<size_t>(size), "%s", node->valuestring);
    return length >= 0 && length < size;
}

bool direct_get_int(cJSON *root, const char *const *path, int pathlen, const char *tag, int *value)
{
    const cJSON *node = direct_find(root, path, pathlen, tag);
    // Covers the missing member too, since cJSON_IsNumber is false for null. On failure *value
    // keeps what the caller had in it.
    if (!cJSON_IsNumber(node))
        return false;
    *value = node->valueint;
    return true;
}

bool direct_get_bool(cJSON *root, const char *const *path, int pathlen, const char *tag, bool *value)
{
    const cJSON *node = direct_find(root, path, pathlen, tag);
    // Accepts true and false only; a number 0 or 1 is not a boolean here and gives false, with
    // *value left alone.
    if (!cJSON_IsBool(node))
        return false;
    *value = cJSON_IsTrue(node) != 0;
    return true;
}

// The path's objects, made where missing, as a caller building a tree does.
cJSON *direct_parent(cJSON *root, const char *const *path, int pathlen)
{
    cJSON *node = root;
    for (int i = 0; node != nullptr && i < pathlen; ++i) {
        // A member that is already there is used whatever its kind. Looking before adding keeps a
        // second call with the same path from making a duplicate key.
        cJSON *member = cJSON_GetObjectItem(node, path[i]);
        // The new object belongs to the tree at once, so nobody frees it separately. A failed
        // allocation gives null, which ends the loop and is returned. For {"network", "lan"} after
        // "wan" was made, the first step finds "network" and only "lan" is added.
        node = member != nullptr ? member : cJSON_AddObjectToObject(node, path[i]);
    }
    return node;
}

// ---------------------------------------------------------------------------
// Fixtures
// ---------------------------------------------------------------------------

struct doc_deleter {
    // The handle is a const void *, which default_delete cannot release, so the pointer type needs
    // this deleter. unique_ptr does not call it for null.
    void operator()(const void *h) const { parsDestroy(h); }
};
struct tree_deleter {
    void operator()(cJSON *tree) const { cJSON_Delete(tree); }
};

// The same text as a document of ours and as a cJSON tree.
struct document_pair {
    // Both parses take their text from the same string, which is needed only during construction.
    explicit document_pair(const std::string &text)
        : ours(parsParseDoc(text.c_str())), direct(cJSON_Parse(text.c_str()))
    {
        // Ending the program here lets the workloads use both pointers without testing them again.
        if (ours == nullptr || direct == nullptr) {
            std::fprintf(stderr, "djson bench: a document text does not parse\n");
            std::exit(2);
        }
    }
    std::unique_ptr<const void, doc_deleter> ours;
    std::unique_ptr<cJSON, tree_deleter> direct;
};

// Takes ownership of a printed text: the characters are copied into a string and the original is
// released with cJSON_free. A failed print becomes "<null>", which is not valid JSON and so
// differs from a real document's text.
std::string print_text(void *printed)
{
    std::string text = printed != nullptr ? static_cast<const char *>(printed) : "<null>";
    cJSON_free(printed);
    return text;
}

// What the getters read, written down so that both sides can be compared.
struct readings {
    // Strings are appended with no separator, so equality depends on both sides reading the same
    // members in the same order.
    std::string texts;
    long sum = 0;
    int found = 0;
    // Compares texts, sum and found together; a member that only one side finds shows up in found
    // even if its value is empty or 0.
    bool operator==(const readings &) const = default;
    void text(bool ok, const char *buf)
    {
        // The bool adds 1 or 0. A failed read appends nothing, because buf may still hold the
        // previous member's text or a cut one.
        found += ok;
        if (ok)
            texts += buf;
    }
    void number(bool ok, long value)
    {
        found += ok;
        // A failed read leaves the sum as it was, so a value left over in the caller's variable
        // does not count.
        sum += ok ? value : 0;
    }
};

// Paths list keys from the root down and are passed with their length. The library takes const
// char **, hence the const_casts at its calls; these arrays are const, so they must not be written
// through that pointer.
const char *const router[] = {"router"};
const char *const discovery[] = {"discovery"};
const char *const status[] = {"status"};
const char *const ondemand[] = {"ondemand"};

// Seven getters on paths of one key into the document, strings, integers and
// a boolean.
void get_ours(const void *h, readings &r)
{
    // Same size as in get_direct, so that a string too long for one side's buffer is too long for
    // the other's as well.
    char buf[72];
    int number = 0;
    bool flag = false;
    r.text(parsGetString(h, const_cast<const char **>(router), 1, "name", buf, sizeof buf), buf);
    r.text(parsGetString(h, const_cast<const char **>(router), 1, "model", buf, sizeof buf), buf);
    r.text(parsGetString(h, const_cast<const char **>(discovery), 1, "did", buf, sizeof buf), buf);
    r.text(parsGetString(h, const_cast<const char **>(discovery), 1, "device_os_version", buf, sizeof buf), buf);
    r.number(parsGetInt(h, const_cast<const char **>(discovery), 1, "traffic_blocked", &number), number);
    r.number(parsGetBool(h, const_cast<const char **>(status), 1, "is_online", &flag), flag);
    r.text(parsGetString(h, const_cast<const char **>(ondemand), 1, "device_manufacturer", buf, sizeof buf), buf);
}

// Must read the same members in the same order as get_ours, or the comparison of the concatenated
// texts fails.
void get_direct(cJSON *root, readings &r)
{
    char buf[72];
    int number = 0;
    bool flag = false;
    r.text(direct_get_string(root, router, 1, "name", buf, sizeof buf), buf);
    r.text(direct_get_string(root, router, 1, "model", buf, sizeof buf), buf);
    r.text(direct_get_string(root, discovery, 1, "did", buf, sizeof buf), buf);
    r.text(direct_get_string(root, discovery, 1, "device_os_version", buf, sizeof buf), buf);
    r.number(direct_get_int(root, discovery, 1, "traffic_blocked", &number), number);
    r.number(direct_get_bool(root, status, 1, "is_online", &flag), flag);
    r.text(direct_get_string(root, ondemand, 1, "device_manufacturer", buf, sizeof buf), buf);
}

// Root getters on one message, every member of code 2.
void get_root_ours(const void *h, readings &r)
{
    // The loop reads eight strings and the call after it one integer, the nine members in the
    // workload's name.
    char buf[72];
    int number = 0;
    for (const char *key :
         {"ip", "mac", "did", "display_name", "device_type", "device_manufacturer", "device_os", "device_os_version"})
        r.text(parsGetRootString(h, key, buf, sizeof buf), buf);
    r.number(parsGetRootInt(h, "traffic_blocked", &number), number);
}

// Passes a null path of length 0, so each lookup is a single step from the root to the key, as
// with the root getters.
void get_root_direct(cJSON *root, readings &r)
{
    char buf[72];
    int number = 0;
    for (const char *key :
         {"ip", "mac", "did", "display_name", "device_type", "device_manufacturer", "device_os", "device_os_version"})
        r.text(direct_get_string(root, nullptr, 0, key, buf, sizeof buf), buf);
    r.number(direct_get_int(root, nullptr, 0, "traffic_blocked", &number), number);
}

// Four setters that replace members the document has.
void set_ours(const void *h)
{
    // The values are constants, so repeating the function leaves the document as the first call
    // left it, and later runs have the same work to do.
    parsSetString(h, const_cast<const char **>(discovery), 1, "display_name", "Living room TV");
    parsSetInt(h, const_cast<const char **>(discovery), 1, "traffic_blocked", 1);
    parsSetBool(h, const_cast<const char **>(status), 1, "is_online", false);
    parsSetString(h, const_cast<const char **>(router), 1, "feature_set_level", "premium");
}

void set_direct(cJSON *root)
{
    // The replacement takes the old item's place in the member order and the old item is freed;
    // the tree then owns the new one. Replacing does not add a missing key, so the member has to
    // be there already. The path is walked again for each member because each library setter is
    // handed its path too.
    cJSON_ReplaceItemInObject(direct_parent(root, discovery, 1), "display_name", cJSON_CreateString("Living room TV"));
    cJSON_ReplaceItemInObject(direct_parent(root, discovery, 1), "traffic_blocked", cJSON_CreateNumber(1));
    cJSON_ReplaceItemInObject(direct_parent(root, status, 1), "is_online", cJSON_CreateFalse());
    cJSON_ReplaceItemInObject(direct_parent(root, router, 1), "feature_set_level", cJSON_CreateString("premium"));
}

// Both paths start at "network", so the first call using wan creates two objects, while the first
// one using lan creates only the inner one.
const char *const wan[] = {"network", "wan"};
const char *const lan[] = {"network", "lan"};
const char *const network[] = {"network"};

// A new document of seven members on paths of one and two keys, printed.
std::string build_ours()
{
    // The seven calls give
    // {"router":{"name","model"},"network":{"wan":{"ip","gateway"},"lan":{"ip","clients"},"ipv6"}}.
    // Members print in the order they were added, so build_direct has to keep this order.
    const void *h = parsNewDoc();
    parsSetString(h, const_cast<const char **>(router), 1, "name", "HomeGate-7F21");
    parsSetString(h, const_cast<const char **>(router), 1, "model", "HG-4200AX");
    parsSetString(h, const_cast<const char **>(wan), 2, "ip", "203.0.113.7");
    parsSetString(h, const_cast<const char **>(wan), 2, "gateway", "203.0.113.1");
    parsSetString(h, const_cast<const char **>(lan), 2, "ip", "192.168.1.1");
    parsSetInt(h, const_cast<const char **>(lan), 2, "clients", 12);
    parsSetBool(h, const_cast<const char **>(network), 1, "ipv6", false);
    // The text is copied out before the document is destroyed, so the returned string depends on
    // neither.
    std::string text = print_text(parsDoc2String(h));
    parsDestroy(h);
    return text;
}

// The members are new, so they are added without a lookup.
std::string build_direct()
{
    // Each member's parent is looked up from the root again, to match setters that get a full path
    // on every call.
    cJSON *root = cJSON_CreateObject();
    cJSON_AddStringToObject(direct_parent(root, router, 1), "name", "HomeGate-7F21");
    cJSON_AddStringToObject(direct_parent(root, router, 1), "model", "HG-4200AX");
    cJSON_AddStringToObject(direct_parent(root, wan, 2), "ip", "203.0.113.7");
    cJSON_AddStringToObject(direct_parent(root, wan, 2), "gateway", "203.0.113.1");
    cJSON_AddStringToObject(direct_parent(root, lan, 2), "ip", "192.168.1.1");
    cJSON_AddNumberToObject(direct_parent(root, lan, 2), "clients", 12);
    cJSON_AddBoolToObject(direct_parent(root, network, 1), "ipv6", false);
    std::string text = print_text(cJSON_PrintUnformatted(root));
    // Frees the nested objects too; none of the nodes added above has another owner.
    cJSON_Delete(root);
    return text;
}

// Per element of a device list: its MAC and IP address and its state.
bool visit_device_ours(const void *cursor, int, void *up)
{
    // up is the pointer given to parsForEach, here a readings object owned by the caller. The
    // cursor stands for the current element, whose members the root getters read.
    readings &r = *static_cast<readings *>(up);
    // Room for a MAC address of 17 characters or a dotted IPv4 address of at most 15, with the
    // terminator.
    char buf[24];
    int number = 0;
    r.text(parsGetRootString(cursor, "mac", buf, sizeof buf), buf);
    r.text(parsGetRootString(cursor, "ip", buf, sizeof buf), buf);
    r.number(parsGetRootInt(cursor, "is_online", &number), number);
    return true;
}

// The same three reads as visit_device_ours, in the same order, with the element treated as the
// root.
void visit_device_direct(cJSON *element, readings &r)
{
    char buf[24];
    int number = 0;
    r.text(direct_get_string(element, nullptr, 0, "mac", buf, sizeof buf), buf);
    r.text(direct_get_string(element, nullptr, 0, "ip", buf, sizeof buf), buf);
    r.number(direct_get_int(element, nullptr, 0, "is_online", &number), number);
}

// Per element of a code 16 list: every MAC entry of its "macs".
bool visit_mac_ours(const void *cursor, int, void *up)
{
    readings &r = *static_cast<readings *>(up);
    char buf[24];
    r.text(parsGetRootString(cursor, "mac", buf, sizeof buf), buf);
    r.text(parsGetRootString(cursor, "ip", buf, sizeof buf), buf);
    return true;
}

bool visit_multimac_ours(const void *cursor, int, void *up)
{
    // Starts a second walk from the outer cursor. Passing up along makes both levels record into
    // one readings object, and the inner walk's result becomes this visitor's own.
    return parsForEach(cursor, nullptr, 0, "macs", visit_mac_ours, up);
}

void visit_multimac_direct(cJSON *element, readings &r)
{
    char buf[24];
    const cJSON *entry = nullptr;
    // cJSON_ArrayForEach runs zero times for a null array, so an element without "macs" adds
    // nothing.
    cJSON_ArrayForEach(entry, cJSON_GetObjectItem(element, "macs"))
    {
        // The cast only satisfies direct_find's non-const parameter; the entry is read, not
        // changed.
        r.text(direct_get_string(const_cast<cJSON *>(entry), nullptr, 0, "mac", buf, sizeof buf), buf);
        r.text(direct_get_string(const_cast<cJSON *>(entry), nullptr, 0, "ip", buf, sizeof buf), buf);
    }
}

// 256 readings: 128 with two decimals, as a sensor reports them (cJSON's 15
// digits happen to give them back), and 128 that need all 17 digits (which
// cJSON's 15 do not).
std::string readings_text()
{
    std::string text = "[";
    char number[40];
    for (int i = 0; i < 256; ++i) {
        // The first half steps by 0.37: i = 10 gives 23.70 and i = 127 gives 66.99. The second
        // half adds a fraction to i: i = 128 gives 1/28 + 128, about 128.0357. The divisor is at
        // least 28 there, so it cannot be zero.
        const double value = i < 128 ? 20 + i * 0.37 : 1.0 / (i - 100) + i;
        std::snprintf(number, sizeof number, i < 128 ? "%.2f" : "%.17g", value);
        text.append(i > 0 ? "," : "").append(number);
    }
    return text + "]";
}

// Empty when the document's text reads back as exactly its values.
std::string exact_numbers(const document_pair &docs)
{
    // Printed by the library and read back below by cJSON, so the text is judged by a reader other
    // than the library's own.
    const std::string printed = print_text(parsDoc2String(docs.ours.get()));
    cJSON *again = cJSON_Parse(printed.c_str());
    std::string problem;
    // The expected values come from cJSON's parse of the source text. Both roots are arrays, so
    // their child lists are walked in step.
    const cJSON *a = docs.direct->child;
    const cJSON *b = again != nullptr ? again->child : nullptr;
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
        // The comparison is exact on purpose: a tolerance would hide the lost last digits this
        // check looks for.
        if (cJSON_IsNumber(a) && (!cJSON_IsNumber(b) || a->valuedouble != b->valuedouble))
            problem = "a printed number reads back as another double";
    }
    cJSON_Delete(again);
    return problem;
}

const char *const devices[] = {"devices"};

std::string differs(const readings &ours, const readings &direct)
{
    // Two sides that both found nothing are equal but still count as a difference, so a mistyped
    // path or an unsuitable message cannot pass the check.
    if (ours == direct && ours.found > 0)
        return "";
    return "the sides read different values (" + std::to_string(ours.found) + " and " + std::to_string(direct.found) +
           " found)";
}

int iterations_for(size_t text_size)
{
    // Larger texts get fewer calls per counted run: 46,401 bytes give 2, 5,000 give 10, and
    // exactly 4,000 still give 50.
    return text_size > 20000 ? 2 : text_size > 4000 ? 10 : 50;
}

// Printing: parsDoc2String against cJSON_PrintUnformatted on the same tree.
// `same_text`: the sides must print the same text (no number where cJSON's
// rounding shows); otherwise ours must read back exactly.
workload print_workload(const std::string &name, const std::string &text, double target, bool same_text)
{
    // std::function needs copyable closures and document_pair holds unique_ptrs, so the closures
    // share it through a shared_ptr. It lives as long as any copy of the workload does.
    auto docs = std::make_shared<document_pair>(text);
    // The side named "before" stays empty in these workloads, and the benchmark program does not
    // register an empty side.
    workload w{name, target, iterations_for(text.size()), {}, {}, {}, {}};
    // Releasing the text is part of the measured work on both sides.
    w.ours = [docs] { cJSON_free(parsDoc2String(docs->ours.get())); };
    w.floor = [docs] { cJSON_free(cJSON_PrintUnformatted(docs->direct.get())); };
    w.check = [docs, same_text]() -> std::string {
        if (!same_text)
            return exact_numbers(*docs);
        // print_text frees each printed text, so the check leaves nothing allocated.
        return print_text(parsDoc2String(docs->ours.get())) == print_text(cJSON_PrintUnformatted(docs->direct.get()))
                   ? ""
                   : "the printed texts differ";
    };
    return w;
}

} // namespace

workload parse_workload(const std::string &name, const std::string &text)
{
    // The closures outlive the caller's string, so they keep a copy of their own.
    auto kept = std::make_shared<std::string>(text);
    workload w{"parse/" + name, parse_target, iterations_for(text.size()), {}, {}, {}, {}};
    // Building and releasing are measured together, since the way nodes are allocated affects the
    // cost of both.
    w.ours = [kept] { parsDestroy(parsParseDoc(kept->c_str())); };
    w.floor = [kept] { cJSON_Delete(cJSON_Parse(kept->c_str())); };
    w.check = [kept]() -> std::string {
        // Parsed only for the check and released when it returns. A text that either side cannot
        // parse ends the program here.
        const document_pair docs(*kept);
        return djson_test::exact_tree_difference(djson_test::tree_of(docs.ours.get()), docs.direct.get());
    };
    // Gives instr_driver --list the size of the text; the other workloads of the document API
    // leave this field unset.
    w.bytes = text.size();
    return w;
}

// The texts are pasted unquoted as member values, so each must be one complete JSON value. The
// result is parsed by document_pair, which stops the program if it is malformed.
void add_document_workloads(std::vector<workload> &all, const document_texts &texts)
{
    // One document of several messages: paths of one key reach each.
    const std::string composite = "{\"router\":" + texts.router + ",\"discovery\":" + texts.discovery +
                                  ",\"status\":" + texts.status + ",\"ondemand\":" + texts.ondemand +
                                  ",\"devices\":" + texts.devices + "}";
    {
        auto docs = std::make_shared<document_pair>(composite);
        // Both measured sides record into this one object, and its contents are not compared. The
        // check uses fresh readings instead, so runs made before it cannot affect its outcome.
        auto sink = std::make_shared<readings>();
        workload w{"document/get_7_paths", document_target, iterations_for(composite.size()), {}, {}, {}, {}};
        w.ours = [docs, sink] { get_ours(docs->ours.get(), *sink); };
        w.floor = [docs, sink] { get_direct(docs->direct.get(), *sink); };
        w.check = [docs] {
            readings ours, direct;
            get_ours(docs->ours.get(), ours);
            get_direct(docs->direct.get(), direct);
            return differs(ours, direct);
        };
        all.push_back(std::move(w));
    }
    {
        // The message is parsed by itself here, which puts its members at the root, where the root
        // getters look.
        auto docs = std::make_shared<document_pair>(texts.discovery);
        auto sink = std::make_shared<readings>();
        workload w{"document/get_root_9_members", document_target, 50, {}, {}, {}, {}};
        w.ours = [docs, sink] { get_root_ours(docs->ours.get(), *sink); };
        w.floor = [docs, sink] { get_root_direct(docs->direct.get(), *sink); };
        w.check = [docs] {
            readings ours, direct;
            get_root_ours(docs->ours.get(), ours);
            get_root_direct(docs->direct.get(), direct);
            return differs(ours, direct);
        };
        all.push_back(std::move(w));
    }
    {
        // The setters change their document, so this workload parses a pair of its own rather than
        // sharing one with the getters.
        auto docs = std::make_shared<document_pair>(composite);
        workload w{"document/set_4_existing", document_target, iterations_for(composite.size()), {}, {}, {}, {}};
        w.ours = [docs] { set_ours(docs->ours.get()); };
        w.floor = [docs] { set_direct(docs->direct.get()); };
        w.check = [docs]() -> std::string {
            // Both sides are set before printing; the comparison then covers the whole documents,
            // including members the setters should have left alone.
            set_ours(docs->ours.get());
            set_direct(docs->direct.get());
            if (print_text(parsDoc2String(docs->ours.get())) != print_text(cJSON_PrintUnformatted(docs->direct.get())))
                return "the documents differ after the setters";
            return "";
        };
        all.push_back(std::move(w));
    }
    {
        // There is no fixture to share: each run creates, prints and destroys its own document.
        // The count is fixed for the same reason, as there is no input text to size it by.
        workload w{"document/build_7_members", document_target, 50, {}, {}, {}, {}};
        w.ours = [] { build_ours(); };
        w.floor = [] { build_direct(); };
        w.check = []() -> std::string {
            const std::string ours = build_ours();
            const std::string direct = build_direct();
            return ours == direct ? "" : "built documents differ:\n  ours:   " + ours + "\n  direct: " + direct;
        };
        all.push_back(std::move(w));
    }
    {
        auto docs = std::make_shared<document_pair>(composite);
        auto sink = std::make_shared<readings>();
        workload w{"document/foreach_x64", document_target, iterations_for(composite.size()), {}, {}, {}, {}};
        w.ours = [docs, sink] {
            parsForEach(docs->ours.get(), const_cast<const char **>(devices), 1, nullptr, visit_device_ours,
                        sink.get());
        };
        w.floor = [docs, sink] {
            cJSON *element = nullptr;
            // With a null tag direct_find returns the array itself; if it were missing, the loop
            // would simply not run.
            cJSON_ArrayForEach(element, direct_find(docs->direct.get(), devices, 1, nullptr))
            {
                visit_device_direct(element, *sink);
            }
        };
        w.check = [docs] {
            readings ours, direct;
            // Passing the address of a local is enough because the visitor is called during the
            // walk.
            parsForEach(docs->ours.get(), const_cast<const char **>(devices), 1, nullptr, visit_device_ours, &ours);
            cJSON *element = nullptr;
            cJSON_ArrayForEach(element, direct_find(docs->direct.get(), devices, 1, nullptr))
            {
                visit_device_direct(element, direct);
            }
            return differs(ours, direct);
        };
        all.push_back(std::move(w));
    }
    {
        auto docs = std::make_shared<document_pair>(texts.multimac);
        auto sink = std::make_shared<readings>();
        workload w{"document/foreach_4x256", document_target, iterations_for(texts.multimac.size()), {}, {}, {}, {}};
        // A null path and a null tag select the root, which is itself the array in this text. The
        // outer walk visits 4 elements and the inner ones 256 entries each, so one run reads 1024
        // entries, or 2048 strings.
        w.ours = [docs, sink] { parsForEach(docs->ours.get(), nullptr, 0, nullptr, visit_multimac_ours, sink.get()); };
        w.floor = [docs, sink] {
            cJSON *element = nullptr;
            cJSON_ArrayForEach(element, docs->direct.get())
            {
                visit_multimac_direct(element, *sink);
            }
        };
        w.check = [docs] {
            readings ours, direct;
            parsForEach(docs->ours.get(), nullptr, 0, nullptr, visit_multimac_ours, &ours);
            cJSON *element = nullptr;
            cJSON_ArrayForEach(element, docs->direct.get())
            {
                visit_multimac_direct(element, direct);
            }
            return differs(ours, direct);
        };
        // Moving the workload out of the block does not disturb its fixtures: the closures hold
        // the shared pointers.
        all.push_back(std::move(w));
    }
    all.push_back(print_workload("document/print_composite", composite, document_target, true));
    all.push_back(print_workload("document/print_4x256", texts.multimac, document_target, true));
    // Passes false because the texts of the two sides may differ for the numbers that need 17
    // digits; the check then reads the library's text back instead.
    all.push_back(print_workload("document/print_256_readings", readings_text(), print_numbers_target, false));
    all.push_back(parse_workload("composite", composite));
    // readings_text depends on no state, so this is the same text as the print workload's.
    all.push_back(parse_workload("256_readings", readings_text()));
}

} // namespace djson_bench
