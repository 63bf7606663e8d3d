// SPDX-License-Identifier: MIT
// djson: the router's JSON messages and records from the shell, through
// libdjson. Exit status 0 on success, 1 when the library rejects the input,
// 2 when the command cannot run as given or an input cannot be read, 3 when
// --no-wait finds a file locked; each failure is one line on standard error.
//
// The command line is read here, by a table of each subcommand's options:
// every word that is not an option (or an option's value) is taken exactly
// as written, also after "--", so that '[a,b]' or 'x=y' stays one word.
#include "tool.h"

#include <cstdio>
#include <cstring>

#include <djson/cjsonapi.h>

namespace
{

using namespace djson_tool;

// Where help text columns start: "  NAME" padded to this width.
constexpr size_t help_column = 30;

// One option of a subcommand: -x, --name, either, with a value or a flag.
struct option {
    // Shown in help and nowhere else: matching an argument goes by `letter` and `name`, so a
    // change to one of the three has to be carried to the others by hand.
    const char *names; // as the help shows them: "-o,--output"
    char letter;       // the one-letter name, or 0
    const char *name;  // the long name, without its dashes
    const char *value; // the value's word ("OUT"), null for a flag
    str help;
    // One of `flag` and `text` is set, the other stays null. Both point at variables of the
    // run_*_command function that builds the command, so copying an option into the vector, or the
    // vector growing, leaves them valid as long as those variables live.
    bool *flag = nullptr; // set when given (a flag)
    str *text = nullptr;  // the value (an option with a value)
    bool given = false;
    // Kept besides `given` because a flag may be repeated while an option with a value may not:
    // parse_words refuses a count above 1 when `value` is set.
    size_t times = 0; // how often it was given
    // The value's check: false when it is refused, with `refusal` the words.
    bool (*check)(const str &value) = nullptr;
    // Has to be set whenever `check` is, since parse_words joins it into the error line without
    // looking for null.
    const char *refusal = nullptr;
};

// Text for the help alone. parse_words does not read it: how many words are accepted depends on
// `takes_code`, `most_words` and, for commands ending in PATH, on take_last.
struct positional {
    const char *shown; // "FILE ..."
    str help;
};

// A subcommand: its words for --help, and its options in the order the
// help lists them (and in which their conflicts are checked).
struct command {
    const char *name;
    const char *summary;
    const char *usage; // the words after [OPTIONS]
    vec<positional> positionals;
    vec<option> options;
    // A flat list, two entries per pair: for set it is 1,0, 2,0, 2,1, 3,4, meaning json/type,
    // string/type, string/json and output/in-place. The numbers are positions in `options`, so an
    // option inserted ahead of others after add_excludes ran would make them point at the wrong
    // ones.
    vec<size_t> excludes; // pairs of indices of options that exclude each other
    str footer;
    // Makes parse_words refuse an empty word list, which is what lets the callers read words[0]
    // without a test of their own.
    bool takes_code = false; // its first word is CODE
    // The largest size_t, so without a limit of its own a command takes any number of words. codes
    // sets 0 and layout 1.
    size_t most_words = static_cast<size_t>(-1);
};

// Options are appended, and that order is used for the help, for the conflict checks and for the
// indices in `excludes`. `flag` is bound, not written: a flag that is not given keeps the value
// the caller's variable had.
void add_flag(command &c, const char *names, char letter, const char *name, const str &help, bool &flag)
{
    // The members left out of the braces take their default initializers, so `text` and `check`
    // are null and `times` is 0.
    option o{names, letter, name, nullptr, help};
    o.flag = &flag;
    c.options.push_back(o);
}

// Like add_flag, but with a non-null `value` word. print_help and parse_words tell the two kinds
// apart by `value`, give by `text`, so both have to be set together here.
void add_value(command &c, const char *names, char letter, const char *name, const char *value, const str &help,
               str &text)
{
    option o{names, letter, name, value, help};
    o.text = &text;
    c.options.push_back(o);
}

// The option named `name` excludes the one named `other`, and the other way.
void add_excludes(command &c, const char *name, const char *other)
{
    // Both options must already be in the list: a name that is not found leaves its index at 0,
    // which is the first option. That is why the callers add the options first and the exclusion
    // after them.
    size_t a = 0, b = 0;
    for (size_t i = 0; i < c.options.size(); ++i) {
        if (std::strcmp(c.options[i].name, name) == 0)
            a = i;
        if (std::strcmp(c.options[i].name, other) == 0)
            b = i;
    }
    c.excludes.push_back(a);
    c.excludes.push_back(b);
}

// The options that `index` excludes, in the order they are listed.
vec<size_t> excluded_by(const command &c, size_t index)
{
    // The outer loop runs over the options rather than the pairs, which gives listing order
    // whatever the order of the pairs. Each pair is tried both ways round, so for set, index 1
    // (json) yields 0 (type) from the pair 1,0 and 2 (string) from the pair 2,1.
    vec<size_t> found;
    for (size_t k = 0; k < c.options.size(); ++k)
        for (size_t i = 0; i + 1 < c.excludes.size(); i += 2)
            if ((c.excludes[i] == index && c.excludes[i + 1] == k) ||
                (c.excludes[i + 1] == index && c.excludes[i] == k))
                found.push_back(k);
    return found;
}

void help_entry(str &out, const str &shown, const str &help)
{
    out += "  ";
    out += shown;
    // The two leading spaces count towards the column. "--lines" takes 2 + 7 characters and gets
    // 21 spaces, so its help starts at column 30. With 28 characters or more no space would be
    // left between name and help, so the help moves to the next line, indented to the same column;
    // 27 characters still leave one space.
    if (shown.size() + 2 >= help_column) {
        out += '\n';
        out.append(help_column, ' ');
    } else {
        out.append(help_column - 2 - shown.size(), ' ');
    }
    out += help;
    out += '\n';
}

[[noreturn]] void print_and_exit(const str &text)
{
    std::fputs(text.c_str(), stdout);
    // std::exit does not return to main, where the output is finished after a subcommand has run,
    // so it has to be done here before leaving.
    finish_standard_output();
    std::exit(exit_ok);
}

// Builds the whole text first and prints it once. Everything it shows, the footer included, has to
// be in the command before parse_words is called, because that is where it is reached from.
[[noreturn]] void print_help(const command &c)
{
    str out = str(c.summary) + "\nUsage: djson " + c.name + " [OPTIONS]";
    // `usage` may be empty but not null: command_named starts it as "" and codes leaves it so,
    // which gives a usage line that ends at [OPTIONS].
    if (c.usage[0] != '\0')
        out += str(" ") + c.usage;
    out += "\n\n";
    if (!c.positionals.empty()) {
        out += "Positionals:\n";
        for (const positional &p : c.positionals)
            help_entry(out, p.shown, p.help);
        out += '\n';
    }
    out += "Options:\n";
    help_entry(out, "-h,--help", "Print this help message and exit");
    for (size_t i = 0; i < c.options.size(); ++i) {
        const option &o = c.options[i];
        str shown(o.names);
        // An option with a value shows its word and no exclusions; a flag shows the options it
        // excludes. So in the help of decode the pair of --raw and --json appears at --json:
        // "--json Excludes: --raw".
        if (o.value != nullptr) {
            shown += str(" ") + o.value;
        } else {
            const vec<size_t> excluded = excluded_by(c, i);
            if (!excluded.empty())
                shown += " Excludes:";
            for (const size_t k : excluded)
                shown += str(" --") + c.options[k].name;
        }
        help_entry(out, shown, o.help);
    }
    out += '\n';
    out += c.footer;
    out += '\n';
    print_and_exit(out);
}

// Being noreturn, it lets find_option and main end in a call to it without a return value, and
// lets callers go on as if the tested condition held.
[[noreturn]] void usage_failure(const str &message)
{
    fail(exit_usage, message);
}

// "-" is standard input and "-5" a number: words, not options.
bool is_option(const char *arg)
{
    // An empty argument fails the first test and is a word, so '' can be given as a PATH. "--"
    // passes as an option here and is told apart in parse_words. Since numbers are words, a
    // one-letter option named by a digit could not be reached.
    return arg[0] == '-' && arg[1] != '\0' && !looks_like_json_number(arg);
}

// `name` comes with its dashes and without any "=value". Two characters are compared with the
// letter, longer names starting with "--" with the long name in full: abbreviations such as --out
// for --output are not accepted. The reference points into c.options, so nothing may be added
// there while it is in use.
option &find_option(command &c, const str &name)
{
    for (option &o : c.options) {
        if (name.size() == 2 && name[1] == o.letter && o.letter != 0)
            return o;
        if (name.size() > 2 && name.starts_with("--") && std::strcmp(name.c_str() + 2, o.name) == 0)
            return o;
    }
    if (name == "-h" || name == "--help")
        print_help(c);
    usage_failure(str(c.name) + ": unknown option '" + name + "' (see djson " + c.name + " --help)");
}

[[noreturn]] void missing_value(const command &c, const option &o, const str &name)
{
    // `name` is what the user typed, so the line reads "-o needs a value: OUT" or "--output needs
    // a value: OUT" for the same option. `o` must be an option with a value, as its word is joined
    // in.
    usage_failure(name + " needs a value: " + o.value + " (see djson " + c.name + " --help)");
}

// For a flag `value` is passed as null and not looked at. A second value overwrites the first,
// which does no harm since parse_words then refuses the run because of `times`.
void give(option &o, const char *value)
{
    o.given = true;
    ++o.times;
    if (o.text != nullptr)
        *o.text = value;
    else
        *o.flag = true;
}

// Reads the words after the subcommand's name: options into their places,
// every other word into `words` as written. Help, when asked for, is
// printed only once every option was found valid, as are the checks of
// what is required and what excludes what.
vec<str> parse_words(command &c, int argc, char **argv)
{
    vec<str> words;
    bool options_end = false;
    bool help = false;
    // Starts at 0 because main passes the arguments after the subcommand's name. The body advances
    // `i` itself where an option takes the next argument as its value.
    for (int i = 0; i < argc; ++i) {
        const char *arg = argv[i];
        if (options_end || !is_option(arg)) {
            words.push_back(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            // The first "--" is dropped and turns everything after it into words, a second "--"
            // included: in "set f.json o.p -- -x" the words are f.json, o.p and -x.
            options_end = true;
        } else if (arg[1] == '-') {
            // The first '=' ends the name, so --raw=a=b names --raw and gives it the value a=b.
            // --raw= gives an empty value and still counts as given.
            const char *equals = std::strchr(arg, '=');
            const str name = equals != nullptr ? str(arg, static_cast<size_t>(equals - arg)) : str(arg);
            if (name == "--help") {
                if (equals != nullptr)
                    usage_failure(name + " takes no value (see djson " + c.name + " --help)");
                // Just remembered here, so that an unknown option later on the line is still
                // reported instead of the help being printed.
                help = true;
                continue;
            }
            option &o = find_option(c, name);
            if (o.value == nullptr) {
                if (equals != nullptr)
                    usage_failure(name + " takes no value (see djson " + c.name + " --help)");
                give(o, nullptr);
            } else if (equals != nullptr) {
                give(o, equals + 1);
            } else {
                if (i + 1 == argc)
                    missing_value(c, o, name);
                // The next argument is taken whatever it looks like, a leading dash included:
                // "--raw --lines" writes to a file called --lines and does not set that flag.
                give(o, argv[++i]);
            }
        } else {
            // -rx: a cluster of one-letter flags, the last of them perhaps
            // an option whose value follows, in the word or as the next one.
            for (size_t at = 1; arg[at] != '\0'; ++at) {
                // Each letter is looked up as an option of its own, so an error names the letter
                // at fault and not the cluster: "get -rz" reports '-z'.
                const str name = str("-") + arg[at];
                if (name == "-h") {
                    help = true;
                    continue;
                }
                option &o = find_option(c, name);
                if (o.value == nullptr) {
                    give(o, nullptr);
                    continue;
                }
                // Whatever follows the letter in the word is the value, unchanged. For set,
                // "-iout" is the flag i and then o with the value "ut", while "-io out.json" finds
                // nothing after o and takes the next argument.
                if (arg[at + 1] != '\0')
                    give(o, arg + at + 1);
                else if (i + 1 < argc)
                    give(o, argv[++i]);
                else
                    missing_value(c, o, name);
                // The value used up the rest of the word, or the next argument, so the letters
                // after it must not be read as options.
                break;
            }
        }
    }
    // An option's value is checked as it is taken, before help.
    for (const option &o : c.options) {
        // Repeated flags pass, as setting one twice changes nothing; "--raw a --raw b" stops here
        // with "received 2" instead of one of the two being picked silently.
        if (o.value != nullptr && o.times > 1)
            usage_failure(str("--") + o.name + ": At Most 1 required but received " + to_string(o.times) +
                          " (see djson --help)");
        // A check may be attached to an option with a value but not to a flag: *o.text is read
        // here, and a flag has no text. An option that was not given is not checked, so its
        // default need not pass.
        if (o.given && o.check != nullptr && !o.check(*o.text))
            usage_failure(str("--") + o.name + ": " + o.refusal + " (see djson --help)");
    }
    if (help)
        print_help(c);
    // split_code and run_layout_command read words[0] and rely on this test. It follows the help,
    // so that "djson decode --help" works without a CODE.
    if (c.takes_code && words.empty())
        usage_failure("CODE is required (see djson --help)");
    // Options are visited as listed, not as typed, so the message does not depend on the order on
    // the command line: --raw x --json and --json --raw x both give "--json excludes --raw".
    for (size_t i = 0; i < c.options.size(); ++i) {
        if (!c.options[i].given)
            continue;
        for (const size_t k : excluded_by(c, i))
            if (c.options[k].given)
                usage_failure(str("--") + c.options[i].name + " excludes --" + c.options[k].name +
                              " (see djson --help)");
    }
    // All the surplus words are named in one line: "djson codes a b" ends with "codes: too many
    // words: 'a' 'b'".
    if (words.size() > c.most_words) {
        str named;
        for (size_t i = c.most_words; i < words.size(); ++i)
            named += " '" + words[i] + "'";
        usage_failure(str(c.name) + ": too many words:" + named + " (see djson " + c.name + " --help)");
    }
    return words;
}

// The words after the FILE arguments: every positional word goes to
// FILE..., so the last ones are taken back for PATH (and VALUE), in order.
void take_last(vec<str> &files, str *path, str *value)
{
    // A null `value` means the command has no VALUE. One word more than `wanted` is demanded so
    // that at least one FILE is left: standard input has to be asked for with "-" here, unlike in
    // split_code, which supplies it.
    const size_t wanted = value != nullptr ? 2 : 1;
    if (files.size() < wanted + 1)
        usage_failure(value != nullptr ? "FILE PATH VALUE are required (see djson --help)"
                                       : "FILE PATH are required (see djson --help)");
    if (value != nullptr) {
        *value = files.back();
        // VALUE has to come off before PATH because it stands last. From a.json b.json o.p 5,
        // value becomes 5, path o.p, and a.json and b.json stay as the files.
        files.pop_back();
    }
    *path = files.back();
    files.pop_back();
}

const char lines_help[] = "one message per input line (JSON Lines), read as a stream; a line that does not parse is "
                          "reported and the stream goes on";
const char quiet_help[] =
    "no effect, accepted for older scripts: the library prints nothing on the tool's standard output";
const char input_help[] =
    "Without --lines, an input holds one or more JSON texts, one after another with or without white space between "
    "them (as jq reads them); each is a message of its own. A text that does not parse is reported with its place "
    "(FILE:LINE:COLUMN) and ends that input; the exit status is 1 then.";
const char unbuffered_help[] = "flush the output after every record (standard output is otherwise line-buffered on a "
                               "terminal and block-buffered elsewhere, as stdbuf may set it)";
const char path_help[] =
    "PATH is keys separated by dots, the last of them the member itself (the tag): o.p.q reads member q of "
    "object p of object o. Write a dot within a key as \\. and a backslash as \\\\. On an array a key "
    "that is a decimal index (0, 1, ...) is that element: macs.0.mac. A PATH that starts with / is a JSON "
    "Pointer (RFC 6901): /macs/0/mac, with ~1 for a / and ~0 for a ~ within a key, and on set - (or the "
    "array's size) appends to an array. An empty PATH stands for the document's root. Keys match as the "
    "library matches them: ASCII letters without regard to case, the first matching member wins.";
const char type_help[] = "the value's type: int, double, bool or string";
// Begins with a space because set and del append it directly to a footer that ends in a full stop.
const char output_help[] =
    " -o changes OUT only when every document was changed and written, from a complete temporary file (see "
    "FILES in djson(1)); otherwise OUT stays as it was. OUT may not be an input, standard input included. -i "
    "does the same for each FILE, with its own documents.";
const char code_word_help[] = "structure code: number, enumerator or record name";

// Words for the help, not a rule: that a FILE is required is enforced by take_last, and the
// default of standard input comes from split_code.
str files_help(const char *what, bool required)
{
    return str(what) + ", read in order (-: standard input" + (required ? "; required)" : "; the default)");
}

// CODE and FILE...: the words of decode, encode and translate.
void add_code_and_files(command &c, const char *what)
{
    // Set here together with the CODE entry of the help, so that a command which shows CODE this
    // way also has parse_words demand it. layout, which takes no FILE, sets both itself.
    c.takes_code = true;
    c.positionals.push_back({"CODE", code_word_help});
    c.positionals.push_back({"FILE ...", files_help(what, false)});
}

// How a file OUT may be changed: --copy-in-place and --no-wait.
void add_file_options(command &c, file_options &how)
{
    // The letter 0 means there is no short form. The two flags go straight into `how`, which the
    // caller keeps inside its own options and hands on with them.
    add_flag(c, "--copy-in-place", 0, "copy-in-place",
             "change an OUT with several names (hard links), or one in a directory where no file can be made, by "
             "copying the output into it (refused otherwise: see FILES in djson(1))",
             how.copy_in_place);
    add_flag(c, "--no-wait", 0, "no-wait",
             "exit with status 3 at once, OUT unchanged, when another run holds OUT's lock, instead of waiting for it",
             how.no_wait);
}

// The outputs of a command that edits documents (set, del): -o or -i, the
// ways of changing a file, --lines and --unbuffered.
void add_edit_outputs(command &c, str &output, bool &in_place, file_options &how, bool &lines, bool &unbuffered)
{
    add_value(c, "-o,--output", 'o', "output", "OUT", "write the documents to OUT (default -: standard output)",
              output);
    add_flag(c, "-i,--in-place", 'i', "in-place",
             "edit each FILE in place: replace it by its edited documents (its mode and owner kept)", in_place);
    // Has to follow both additions above, as it looks the two names up in the list. Called from
    // set, they are found at 3 and 4, after type, json and string; called from del, at 0 and 1.
    add_excludes(c, "output", "in-place");
    add_file_options(c, how);
    add_flag(c, "--lines", 0, "lines", "one document per input line (JSON Lines), each printed on its line", lines);
    add_flag(c, "--unbuffered", 0, "unbuffered", unbuffered_help, unbuffered);
}

// --indent N and --tab: how documents (and get's arrays and objects) are
// laid out; compact without them.
void add_indent(command &c, str &indent, bool &tab)
{
    // Stored as text, with no check attached: parse_words accepts any word for N, and the text
    // goes on to the command's run function as typed.
    add_value(c, "--indent", 0, "indent", "N",
              "print documents indented by N spaces per level, one member or element per line (0: compact, the "
              "default; at most 8)",
              indent);
    add_flag(c, "--tab", 0, "tab", "print documents indented by tabs, as cJSON_Print lays them out", tab);
}

// The documents, PATH and perhaps VALUE: the words of get, set, del, each.
void add_documents(command &c, const char *path_words, const char *value_words)
{
    // FILE takes any number of words and stands before the others, so the words cannot be assigned
    // from the front. parse_words collects them all and take_last then splits PATH and VALUE off
    // the end; a call with `value_words` must be matched by a take_last with a place for the
    // value.
    c.positionals.push_back({"FILE ...", files_help("the documents", true)});
    c.positionals.push_back({"PATH", path_words});
    if (value_words != nullptr)
        c.positionals.push_back({"VALUE", value_words});
}

// N of --count: a whole number of records, -1 for a text that is none.
long long count_of(const str &text)
{
    // Signs and spaces are no digits, so "-1", "+5" and " 5" give -1, and so does an empty text.
    // Leading zeros are allowed within the ten characters: 007 is 7.
    bool digits = !text.empty() && text.size() <= 10;
    long long number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            digits = false;
        else
            number = number * 10 + (c - '0');
    }
    // The limit of INT32_MAX lets run_encode_command cast the result to int unchanged: 2147483647
    // is returned as it is, 2147483648 gives -1.
    return digits && number <= INT32_MAX ? number : -1;
}

// `run` gets the arguments after the subcommand's name and returns the exit status. `summary`
// serves both the list in the tool's help and the first line of the subcommand's own help.
struct subcommand {
    const char *name;
    const char *summary;
    int (*run)(int argc, char **argv);
};

// Declared ahead because of a circle: the table needs the functions, and each of them calls
// command_named, which reads the table.
int run_codes_command(int argc, char **argv);
int run_layout_command(int argc, char **argv);
int run_decode_command(int argc, char **argv);
int run_encode_command(int argc, char **argv);
int run_translate_command(int argc, char **argv);
int run_get_command(int argc, char **argv);
int run_set_command(int argc, char **argv);
int run_del_command(int argc, char **argv);
int run_each_command(int argc, char **argv);

// Both the dispatch in main and the tool's help walk this table, so an entry here is all it takes
// to make a command known to them; the help lists them in this order.
const subcommand subcommands[] = {
    {"codes", "list the structure codes: enumerator, record, size, directions", run_codes_command},
    {"layout", "show a record's layout and the keys its code decodes and encodes", run_layout_command},
    {"decode", "decode messages into records and show them", run_decode_command},
    {"encode", "encode raw records into the encoder's JSON", run_encode_command},
    {"translate", "decode messages, then encode the records: each message in the encoder's vocabulary",
     run_translate_command},
    {"get", "print the value at PATH of JSON documents", run_get_command},
    {"set", "set the value at PATH of JSON documents and print them", run_set_command},
    {"del", "remove the member at PATH of JSON documents and print them", run_del_command},
    {"each", "print each element of the array at PATH of JSON documents, one per line", run_each_command},
};

// `name` must be in the table, since `summary` is set from nowhere else and print_help reads it.
// The pointer itself is kept, so it has to outlive the command; the callers pass literals.
command command_named(const char *name)
{
    command c;
    c.name = name;
    c.usage = "";
    for (const subcommand &s : subcommands)
        if (std::strcmp(s.name, name) == 0)
            c.summary = s.summary;
    return c;
}

int run_codes_command(int argc, char **argv)
{
    command c = command_named("codes");
    c.footer = code_help;
    c.most_words = 0;
    // Called for its checks and for --help; with most_words at 0 the list it returns can only be
    // empty. Unknown options and surplus words end the run before anything is printed.
    parse_words(c, argc, argv);
    install_message_memory();
    print_codes(stdout);
    return exit_ok;
}

int run_layout_command(int argc, char **argv)
{
    command c = command_named("layout");
    c.usage = "CODE";
    c.takes_code = true;
    // Together with takes_code this means exactly one word: none is refused as a missing CODE, two
    // as too many.
    c.most_words = 1;
    c.positionals.push_back({"CODE", code_word_help});
    c.footer = code_help;
    const vec<str> words = parse_words(c, argc, argv);
    install_message_memory();
    const structure_code code = parse_code(words[0].c_str());
    // Tested before the pointer is followed for print_layout. This makes a code without a record a
    // usage error, with exit status 2.
    if (code.info == nullptr)
        usage_failure("structure code " + words[0] + " names no record (see djson codes)");
    print_layout(stdout, *code.info);
    return exit_ok;
}

// CODE and the FILEs after it ("-" when none is given).
void split_code(const vec<str> &words, str &code, vec<str> &files)
{
    // Needs at least one word, which parse_words guarantees for commands with takes_code. "5 a b"
    // gives the code 5 and the files a and b; "5" alone gives the single file "-".
    code = words[0];
    files.clear();
    for (size_t i = 1; i < words.size(); ++i)
        files.push_back(words[i]);
    if (files.empty())
        files.push_back("-");
}

int run_decode_command(int argc, char **argv)
{
    // Declared before the command because add_flag and add_value store addresses of its members,
    // which parse_words writes through. run_decode then gets everything in this one object.
    decode_options options;
    command c = command_named("decode");
    c.usage = "CODE [FILE...]";
    add_code_and_files(c, "the messages");
    add_flag(c, "--json", 0, "json",
             "one compact JSON object per record and line, member names as keys; nested entries up to the last one "
             "in use, by position",
             options.json);
    add_value(c, "--raw", 0, "raw", "OUT", "write the records' exact bytes to OUT (-: standard output)", options.raw);
    // Comes after --json and --raw have been added, as add_excludes looks them up by name.
    add_excludes(c, "raw", "json");
    add_file_options(c, options.raw_file);
    add_flag(c, "--quiet-library", 0, "quiet-library", quiet_help, options.quiet_library);
    add_flag(c, "--lines", 0, "lines", lines_help, options.lines);
    add_flag(c, "--unbuffered", 0, "unbuffered", unbuffered_help, options.unbuffered);
    c.footer = str("Each record is shown member by member: text quoted, with bytes that are not "
                   "printable as \\xHH and a text that fills its field marked as having no "
                   "terminating zero; integers in decimal; nested entries up to macs_mapped_count "
                   "where the record has it, else those that hold a non-zero byte. Each record is "
                   "decoded on its own, from zero bytes, and shown as soon as it is decoded, so a list "
                   "of any length takes the memory of one record.\n\n"
                   "Standard output holds only the records. --raw OUT changes OUT only when the whole run "
                   "succeeded, from a complete temporary file (see FILES "
                   "in djson(1)); otherwise OUT stays as it was. OUT may not be an input.\n\n") +
               input_help + "\n\n" + code_help;
    // The footer has to be complete by now: with --help this call prints it and does not return.
    // The steps after it are the same in the other commands: split the words,
    // install_message_memory, then run.
    split_code(parse_words(c, argc, argv), options.code, options.files);
    install_message_memory();
    return run_decode(options);
}

int run_encode_command(int argc, char **argv)
{
    encode_options options;
    command c = command_named("encode");
    c.usage = "CODE [FILE...]";
    add_code_and_files(c, "the records' bytes, as written by decode --raw or taken from a device");
    // Receives N as text; it is turned into a number once parse_words has accepted it, so that a
    // bad N is reported like other usage errors.
    str count;
    add_value(c, "--count", 0, "count", "N", "records to encode (default: input size / record size)", count);
    // back() is the option just added, so these two lines have to stay directly below the
    // add_value for --count. The lambda captures nothing, which is what lets it convert to the
    // plain function pointer in `check`.
    c.options.back().check = [](const str &value) { return count_of(value) >= 0; };
    c.options.back().refusal = "N is a number of records: a whole number from 0 to 2147483647";
    add_flag(c, "--compact", 0, "compact", "print the JSON on one line", options.compact);
    c.footer = str("The inputs are joined as cat joins them and must hold a whole number of records. "
                   "The JSON root is an object for one record (for code ") +
               codes_where(encodes_first_below_one) +
               " also for --count 0) and an array of objects otherwise, the forms the encoder fills. Only codes " +
               codes_where(encodes) + " encode.\n\n" + code_help;
    const vec<str> words = parse_words(c, argc, argv);
    // Index 0 is --count because it is the first option added; one placed before it would have to
    // change this. When it was not given, options.count keeps its default, which leaves the number
    // of records to be worked out from the input size. When it was, the check has already ruled
    // out -1.
    if (c.options[0].given)
        options.count = static_cast<int>(count_of(count));
    split_code(words, options.code, options.files);
    install_message_memory();
    return run_encode(options);
}

int run_translate_command(int argc, char **argv)
{
    translate_options options;
    command c = command_named("translate");
    c.usage = "CODE [FILE...]";
    add_code_and_files(c, "the messages");
    add_flag(c, "--compact", 0, "compact", "print each JSON text on one line", options.compact);
    add_flag(c, "--quiet-library", 0, "quiet-library", quiet_help, options.quiet_library);
    add_flag(c, "--lines", 0, "lines", str(lines_help) + "; implies --compact", options.lines);
    add_flag(c, "--unbuffered", 0, "unbuffered", unbuffered_help, options.unbuffered);
    // Supplies the example in the footer and is followed without a test for null, as is the
    // encoding_code made from it, so at least one list code that translates must exist even when
    // no help is asked for.
    const djson::codec::code_def *example = first_translated_list();
    // Empty when every code translates; the sentence about a record without an encoder is then
    // left out of the footer.
    const str untranslated = codes_where([](const djson::codec::code_def &info) { return !translates(info); });
    c.footer = "A list code (" +
               codes_where([](const djson::codec::code_def &info) { return info.list() && translates(info); }) +
               ") is encoded with the code of its record type, e.g. " + to_string(example->code) + " as " +
               to_string(encoding_code(*example)->code) +
               ", and always gives an array, one object per element, also for one element or none; the "
               "elements are printed as they are decoded." +
               (untranslated.empty() ? str() : " Code " + untranslated + "'s record has no encoder.") + "\n\n" +
               input_help + "\n\n" + code_help;
    split_code(parse_words(c, argc, argv), options.code, options.files);
    install_message_memory();
    return run_translate(options);
}

int run_get_command(int argc, char **argv)
{
    get_options options;
    command c = command_named("get");
    c.usage = "FILE... PATH";
    add_documents(c, "where the value is (required)", nullptr);
    add_value(c, "--type", 0, "type", "TYPE", str(type_help) + " (default: any value)", options.type);
    add_flag(c, "-r,--raw-output", 'r', "raw-output", "print a string as its text, without quotes", options.raw_output);
    add_flag(c, "--lines", 0, "lines", "one document per input line (JSON Lines), one value printed per line",
             options.lines);
    add_indent(c, options.indent, options.tab);
    add_flag(c, "--unbuffered", 0, "unbuffered", unbuffered_help, options.unbuffered);
    c.footer = str("Any value is printed as JSON, one per line: an object or array compact (or laid out by "
                   "--indent or --tab), a string quoted (with -r its text as it is), a boolean as true or false, "
                   "null as null, a number as the library prints it in a document: an integer below 1e21 as its "
                   "digits, any other as the shortest text that reads back as the same double. --type asks the "
                   "library's getter of that type (int: cut toward zero, limited to the int range). Exit status 1 "
                   "when a document has no value (of the type) at PATH; the message names the key or index that "
                   "was missing.\n\n") +
               input_help + "\n\n" + path_help;
    // Holds PATH as well until take_last removes it on the next line, so the two calls belong
    // together, and run_get must come after both.
    options.files = parse_words(c, argc, argv);
    take_last(options.files, &options.path, nullptr);
    install_message_memory();
    return run_get(options);
}

int run_set_command(int argc, char **argv)
{
    set_options options;
    command c = command_named("set");
    c.usage = "FILE... PATH VALUE";
    add_documents(c, "where the value goes; missing objects on the way are made (required)", "the value (required)");
    add_value(c, "--type", 0, "type", "TYPE", str(type_help) + " (default: from VALUE)", options.type);
    add_flag(c, "--json", 0, "json",
             "set VALUE as the JSON value cJSON reads from it, whatever it prints back as (a word that does not "
             "parse is refused)",
             options.as_json);
    add_flag(c, "--string", 0, "string", "set VALUE as a string, the word as typed (as --type string)",
             options.as_string);
    // Three pairs are needed to make --type, --json and --string exclude one another, since a pair
    // covers just its own two. With --json --string and no --type, the report is "--json excludes
    // --string".
    add_excludes(c, "json", "type");
    add_excludes(c, "string", "type");
    add_excludes(c, "string", "json");
    add_edit_outputs(c, options.output, options.in_place, options.file, options.lines, options.unbuffered);
    add_indent(c, options.indent, options.tab);
    c.footer = str("Without --type, --json or --string, a VALUE that is one strict JSON value (RFC 8259: an object, "
                   "array, string, number, true, false or null) whose every number the document prints back as "
                   "written is set as that value, and any other word as a string: '[1,2]' is an array, '\"7\"' and "
                   "abc are strings. A word that the document would read as a value but store otherwise (01234 as "
                   "1234, 4.10 as 4.1, 1. as 1) is refused (exit status 2), and so is a value nested deeper than a "
                   "document may hold: give --string or --json to say which is meant. A VALUE with a number beyond "
                   "the range of a double (1e400) is an error, with --json too: JSON text has no infinity. Each "
                   "document is printed compact, as the library renders it, on a line of its own (or laid out by "
                   "--indent or --tab). A PATH through a string, number, boolean or null, or to an index past an "
                   "array's end, is an error.") +
               output_help + "\n\n" + input_help + "\n\n" + path_help;
    options.files = parse_words(c, argc, argv);
    // Takes VALUE and then PATH off the end. A VALUE that starts with a dash and is no number must
    // have been typed after "--", or parse_words would have read it as an option.
    take_last(options.files, &options.path, &options.value);
    install_message_memory();
    return run_set(options);
}

int run_del_command(int argc, char **argv)
{
    del_options options;
    command c = command_named("del");
    c.usage = "FILE... PATH";
    add_documents(c, "the member to remove (required)", nullptr);
    add_edit_outputs(c, options.output, options.in_place, options.file, options.lines, options.unbuffered);
    add_indent(c, options.indent, options.tab);
    c.footer = str("The first member matching PATH's last key, or the element at its last index, is removed with "
                   "everything beneath it. Each document is printed compact, as the library renders it, on a line "
                   "of its own (or laid out by --indent or --tab). A document without such a member is an error "
                   "(exit status 1).") +
               output_help + "\n\n" + input_help + "\n\n" + path_help;
    options.files = parse_words(c, argc, argv);
    // No VALUE here, so two words are enough: "a.json o.p" leaves a.json as the file and o.p as
    // the path.
    take_last(options.files, &options.path, nullptr);
    install_message_memory();
    return run_del(options);
}

int run_each_command(int argc, char **argv)
{
    each_options options;
    command c = command_named("each");
    c.usage = "FILE... PATH";
    add_documents(c, "where the array is (empty: the document is an array; required)", nullptr);
    add_flag(c, "--lines", 0, "lines", "one document per input line (JSON Lines)", options.lines);
    add_flag(c, "--unbuffered", 0, "unbuffered", unbuffered_help, options.unbuffered);
    c.footer = str("Each element is printed compact, as the library renders it.\n\n") + input_help + "\n\n" + path_help;
    options.files = parse_words(c, argc, argv);
    // An empty PATH still has to be written, as '': it counts as a word, and without it the last
    // FILE would be taken for the path, or the run refused if just one was given.
    take_last(options.files, &options.path, nullptr);
    install_message_memory();
    return run_each(options);
}

// Reached from main when help stands before any subcommand. It lists the subcommands from the
// table, so it needs no change when one is added.
[[noreturn]] void print_tool_help()
{
    str out = "Decode, encode and inspect the router's JSON messages and message records with libdjson.\n"
              "Exit status: 0 success, 1 input the library rejects, 2 bad usage, an unreadable input or a failed "
              "write, 3 a file locked by another run (--no-wait).\n"
              "Usage: djson [OPTIONS] SUBCOMMAND\n\nOptions:\n";
    help_entry(out, "-h,--help", "Print this help message and exit");
    help_entry(out, "--version", "print the versions of djson and of libdjson, and exit");
    out += "\nSubcommands:\n";
    for (const subcommand &s : subcommands)
        help_entry(out, s.name, s.summary);
    out += '\n';
    out += code_help;
    out += '\n';
    print_and_exit(out);
}

} // namespace

int main(int argc, char **argv)
{
    // Guards argv[1] below. A run without arguments is a usage error on standard error rather than
    // a help text.
    if (argc < 2)
        usage_failure("A subcommand is required (see djson --help)");
    const char *first = argv[1];
    // The rule that numbers are words does not hold here: "djson -5" and "djson -" are unknown
    // options. These options are compared whole, so "-hx" is unknown too.
    if (first[0] == '-') {
        // Only the tool's own options come before a subcommand.
        if (std::strcmp(first, "-h") == 0 || std::strcmp(first, "--help") == 0)
            print_tool_help();
        if (std::strcmp(first, "--version") == 0)
            print_and_exit(str("djson ") + DJSON_TOOL_VERSION + "\nlibdjson " + djson_version() + "\n");
        usage_failure(str("unknown option '") + first + "' (see djson --help)");
    }
    for (const subcommand &s : subcommands) {
        if (std::strcmp(s.name, first) == 0) {
            // Skips the program's and the subcommand's names, so the command's words start at
            // index 0, where parse_words begins reading.
            const int status = s.run(argc - 2, argv + 2);
            // Done before the status is returned, whatever the status is. Runs that end in
            // print_and_exit do not come back to this point and finish the output there.
            finish_standard_output();
            return status;
        }
    }
    usage_failure(str("unknown subcommand '") + first + "' (see djson --help)");
}
