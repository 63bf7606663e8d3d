// SPDX-License-Identifier: MIT
// djson: the router's JSON messages and records from the shell, through
// libdjson. Exit status 0 on success, 1 when the library rejects the input,
// 2 when the command cannot run as given or an input cannot be read; each
// failure is one line on standard error.
#include "tool.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <sstream>

#include <djson/cjsonapi.h>

namespace
{

using namespace djson_tool;

// One line: CLI11's messages may span several.
std::string one_line(std::string text)
{
    for (char &c : text)
        if (c == '\n')
            c = ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Help with the words' own names: "FILE ..." rather than CLI11's type
// name ("FILE TEXT ..."), and in the usage line the words that must be
// given without brackets, also PATH and VALUE, which take_last fills.
class help_formatter : public CLI::Formatter
{
  public:
    void require(const CLI::Option *word) { required_.push_back(word); }

    std::string make_option_opts(const CLI::Option *option) const override
    {
        if (!option->get_positional())
            return CLI::Formatter::make_option_opts(option);
        return option->get_expected_max() > 1 ? " ..." : "";
    }
    std::string make_option_usage(const CLI::Option *option) const override
    {
        std::string usage = option->get_name() + (option->get_expected_max() > 1 ? "..." : "");
        const bool required =
            option->get_required() || std::find(required_.begin(), required_.end(), option) != required_.end();
        return required ? usage : "[" + usage + "]";
    }

  private:
    std::vector<const CLI::Option *> required_;
};

// `word` must be given: the usage line shows it without brackets.
CLI::Option *required_word(CLI::App &command, CLI::Option *word)
{
    static_cast<help_formatter &>(*command.get_formatter()).require(word);
    return word;
}

void add_code(CLI::App &command, std::string &code)
{
    command.add_option("CODE", code, "structure code: number, enumerator or record name")->required();
}

void add_files(CLI::App &command, std::vector<std::string> &files, const std::string &what, bool required)
{
    CLI::Option *word = command.add_option(
        "FILE", files, what + ", read in order (-: standard input" + (required ? "; required)" : "; the default)"));
    if (required)
        required_word(command, word);
}

void add_unbuffered(CLI::App &command, bool &unbuffered)
{
    command.add_flag("--unbuffered", unbuffered,
                     "flush the output after every record (standard output is otherwise line-buffered on a "
                     "terminal and block-buffered elsewhere, as stdbuf may set it)");
}

// --indent N and --tab: how documents (and get's arrays and objects) are
// laid out; compact without them.
void add_indent(CLI::App &command, std::string &indent, bool &tab)
{
    command
        .add_option("--indent", indent,
                    "print documents indented by N spaces per level, one member or element per line (0: compact, "
                    "the default; at most 8)")
        ->option_text("N");
    command.add_flag("--tab", tab, "print documents indented by tabs, as cJSON_Print lays them out");
}

// The outputs of a command that edits documents (set, del): -o or -i,
// --lines and --unbuffered.
void add_edit_outputs(CLI::App &command, std::string &output, bool &in_place, bool &lines, bool &unbuffered)
{
    CLI::Option *to_file =
        command.add_option("-o,--output", output, "write the documents to OUT (default -: standard output)")
            ->option_text("OUT");
    command
        .add_flag("-i,--in-place", in_place,
                  "edit each FILE in place: replace it by its edited documents (its mode and owner kept)")
        ->excludes(to_file);
    command.add_flag("--lines", lines, "one document per input line (JSON Lines), each printed on its line");
    add_unbuffered(command, unbuffered);
}

const char lines_help[] = "one message per input line (JSON Lines), read as a stream; a line that does not parse is "
                          "reported and the stream goes on";
const char quiet_help[] =
    "no effect, accepted for older scripts: the library prints nothing on the tool's standard output";
const char input_help[] =
    "Without --lines, an input holds one or more JSON texts, one after another with or without white space between "
    "them (as jq reads them); each is a message of its own. A text that does not parse is reported with its place "
    "(FILE:LINE:COLUMN) and ends that input; the exit status is 1 then.";

// What --help and --version print goes through stdout and is checked like
// every other output.
int print_and_exit(const CLI::App &app, const CLI::Error &e)
{
    std::ostringstream out, err;
    const int status = app.exit(e, out, err);
    std::fputs(out.str().c_str(), stdout);
    std::fputs(err.str().c_str(), stderr);
    finish_standard_output();
    return status;
}

// The command line of a subcommand, split into options and words. CLI11
// would rewrite the words: a positional that takes several values reads
// "[a,b]" as the two values a and b and "[x]" as x, after "--" too. So the
// options and their values are found here, with the subcommand's own
// option table, and every other word reaches CLI11 as a token that it
// leaves alone (a control byte and the word's index), to be taken back as
// written when CLI11 has put it in its place.
class command_words
{
  public:
    // `args`: the words after the subcommand's name.
    command_words(const CLI::App &command, std::vector<std::string> args) : command_(command)
    {
        bool options_end = false;
        for (size_t i = 0; i < args.size(); ++i) {
            std::string &arg = args[i];
            if (options_end || !is_option(arg)) {
                for_cli_.push_back(token_mark + std::to_string(words_.size()));
                words_.push_back(std::move(arg));
            } else if (arg == "--") {
                options_end = true;
            } else if (arg.compare(0, 2, "--") == 0) {
                const size_t equals = arg.find('=');
                const std::string name = arg.substr(0, equals);
                const CLI::Option *option = find(name);
                if (!takes_value(*option)) {
                    if (equals != std::string::npos)
                        throw failure(exit_usage, name + " takes no value (see " + help_command() + ")");
                    for_cli_.push_back(arg);
                } else if (equals != std::string::npos) {
                    for_cli_.push_back(arg);
                } else {
                    if (i + 1 == args.size())
                        missing_value(*option, name);
                    for_cli_.push_back(name + "=" + args[++i]);
                }
            } else {
                // -rx: a cluster of one-letter flags, the last of them
                // perhaps an option whose value follows, in the word or
                // as the next one.
                for (size_t at = 1; at < arg.size(); ++at) {
                    const std::string name = std::string("-") + arg[at];
                    const CLI::Option *option = find(name);
                    if (!takes_value(*option)) {
                        for_cli_.push_back(name);
                        continue;
                    }
                    const std::string long_name = "--" + option->get_lnames().front();
                    if (at + 1 < arg.size())
                        for_cli_.push_back(long_name + "=" + arg.substr(at + 1));
                    else if (i + 1 < args.size())
                        for_cli_.push_back(long_name + "=" + args[++i]);
                    else
                        missing_value(*option, name);
                    break;
                }
            }
        }
    }

    // What CLI11 is given, reversed as App::parse takes a vector, after the
    // subcommand's name.
    std::vector<std::string> for_cli(const std::string &subcommand) const
    {
        std::vector<std::string> reversed(for_cli_.rbegin(), for_cli_.rend());
        reversed.push_back(subcommand);
        return reversed;
    }

    // A word again as it was written, where CLI11 put its token.
    void restore(std::string &word) const
    {
        if (word.compare(0, token_mark.size(), token_mark) == 0)
            word = words_[std::stoul(word.substr(token_mark.size()))];
    }
    void restore(std::vector<std::string> &words) const
    {
        for (std::string &word : words)
            restore(word);
    }
    // CLI11's message with the words it names as written.
    std::string restore_message(std::string text) const
    {
        // From the last word back, so that the token of word 1 is never
        // found within that of word 12.
        const std::vector<size_t> named = indices(text);
        for (auto index_at = named.rbegin(); index_at != named.rend(); ++index_at) {
            const size_t index = *index_at;
            const std::string token = token_mark + std::to_string(index);
            const size_t at = text.find(token);
            text.replace(at, token.size(), "'" + words_[index] + "'");
        }
        return text;
    }
    // The words that a message of CLI11 names, in command-line order, each
    // quoted after a space.
    std::string words_named(const std::string &text) const
    {
        std::string named;
        for (const size_t index : indices(text))
            named += " '" + words_[index] + "'";
        return named;
    }

  private:
    inline static const std::string token_mark = "\x01";

    // "-" is standard input and "-5" a number: words, not options.
    static bool is_option(const std::string &arg)
    {
        return arg.size() > 1 && arg[0] == '-' && !looks_like_json_number(arg);
    }
    static bool takes_value(const CLI::Option &option) { return option.get_expected_max() > 0; }

    // The indices of the tokens in `text`, from the first word on.
    std::vector<size_t> indices(const std::string &text) const
    {
        std::vector<size_t> found;
        for (size_t at = text.find(token_mark); at != std::string::npos; at = text.find(token_mark, at + 1)) {
            size_t end = at + token_mark.size();
            while (end < text.size() && text[end] >= '0' && text[end] <= '9')
                ++end;
            if (end > at + token_mark.size())
                found.push_back(std::stoul(text.substr(at + token_mark.size(), end - at - token_mark.size())));
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    std::string help_command() const { return "djson " + command_.get_name() + " --help"; }

    const CLI::Option *find(const std::string &name) const
    {
        const CLI::Option *option = command_.get_option_no_throw(name);
        if (option == nullptr || option->get_positional())
            throw failure(exit_usage,
                          command_.get_name() + ": unknown option '" + name + "' (see " + help_command() + ")");
        return option;
    }

    [[noreturn]] void missing_value(const CLI::Option &option, const std::string &name) const
    {
        throw failure(exit_usage,
                      name + " needs a value: " + option.get_option_text() + " (see " + help_command() + ")");
    }

    const CLI::App &command_;
    std::vector<std::string> for_cli_;
    std::vector<std::string> words_;
};

// The words after the FILE arguments: CLI11 gives every positional word to
// FILE..., so the last ones are taken back for PATH (and VALUE), in order.
void take_last(std::vector<std::string> &files, std::initializer_list<std::string *> into,
               std::initializer_list<const char *> names)
{
    if (files.size() < into.size() + 1) {
        std::string wanted = "FILE";
        for (const char *name : names)
            wanted += std::string(" ") + name;
        throw failure(exit_usage, wanted + " are required (see djson --help)");
    }
    const size_t first = files.size() - into.size();
    size_t i = first;
    for (std::string *word : into)
        *word = files[i++];
    files.resize(first);
}

std::string version_text()
{
    return std::string("djson ") + DJSON_TOOL_VERSION + "\nlibdjson " + djson_version();
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app{
        "Decode, encode and inspect the router's JSON messages and message records with libdjson.\n"
        "Exit status: 0 success, 1 input the library rejects, 2 bad usage, an unreadable input or a failed write.",
        "djson"};
    app.formatter(std::make_shared<help_formatter>());
    app.require_subcommand(1);
    app.set_version_flag("--version", version_text(), "print the versions of djson and of libdjson, and exit");
    app.footer(code_help);
    std::function<int()> run;
    // The subcommand's words as written (see command_words).
    const command_words *words = nullptr;

    CLI::App *codes = app.add_subcommand("codes", "list the structure codes: enumerator, record, size, directions");
    codes->callback([&] {
        run = [] {
            print_codes(stdout);
            return exit_ok;
        };
    });

    std::string layout_code;
    CLI::App *layout = app.add_subcommand("layout", "show a record's layout and the keys its code decodes and encodes");
    add_code(*layout, layout_code);
    layout->footer(code_help);
    layout->callback([&] {
        words->restore(layout_code);
        run = [&] {
            const structure_code code = parse_code(layout_code);
            if (code.info == nullptr)
                throw failure(exit_usage, "structure code " + layout_code + " names no record (see djson codes)");
            print_layout(stdout, *code.info);
            return exit_ok;
        };
    });

    decode_options decode_opts;
    CLI::App *decode = app.add_subcommand("decode", "decode messages into records and show them");
    add_code(*decode, decode_opts.code);
    add_files(*decode, decode_opts.files, "the messages", false);
    CLI::Option *json = decode->add_flag("--json", decode_opts.json,
                                         "one compact JSON object per record and line, member names as keys; "
                                         "nested entries up to the last one in use, by position");
    decode->add_option("--raw", decode_opts.raw, "write the records' exact bytes to OUT (-: standard output)")
        ->option_text("OUT")
        ->excludes(json);
    decode->add_flag("--quiet-library", decode_opts.quiet_library, quiet_help);
    decode->add_flag("--lines", decode_opts.lines, lines_help);
    add_unbuffered(*decode, decode_opts.unbuffered);
    decode->footer(std::string("Each record is shown member by member: text quoted, with bytes that are not "
                               "printable as \\xHH and a text that fills its field marked as having no "
                               "terminating zero; integers in decimal; nested entries up to macs_mapped_count "
                               "where the record has it, else those that hold a non-zero byte. Each record is "
                               "decoded on its own, from zero bytes, and shown as soon as it is decoded, so a list "
                               "of any length takes the memory of one record.\n\n"
                               "Standard output holds only the records. --raw OUT changes OUT only when the whole run "
                               "succeeded, from a complete temporary file (see FILES "
                               "in djson(1)); otherwise OUT stays as it was. OUT may not be an input.\n\n") +
                   input_help + "\n\n" + code_help);
    decode->callback([&] {
        words->restore(decode_opts.code);
        words->restore(decode_opts.files);
        run = [&] { return run_decode(decode_opts); };
    });

    encode_options encode_opts;
    CLI::App *encode = app.add_subcommand("encode", "encode raw records into the encoder's JSON");
    add_code(*encode, encode_opts.code);
    add_files(*encode, encode_opts.files, "the records' bytes, as written by decode --raw or taken from a device",
              false);
    encode->add_option("--count", encode_opts.count, "records to encode (default: input size / record size)")
        ->option_text("N")
        ->check(CLI::Validator(
            [](std::string &text) {
                const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
                if (!digits || text.size() > 10 || std::stoll(text) > INT32_MAX)
                    return std::string("N is a number of records: a whole number from 0 to 2147483647");
                return std::string();
            },
            "", "count"));
    encode->add_flag("--compact", encode_opts.compact, "print the JSON on one line");
    encode->footer("The inputs are joined as cat joins them and must hold a whole number of records. "
                   "The JSON root is an object for one record (for code " +
                   codes_where(encodes_first_below_one) +
                   " also for --count 0) and an array of objects otherwise, the forms the encoder fills. Only "
                   "codes " +
                   codes_where(encodes) + " encode.\n\n" + code_help);
    encode->callback([&] {
        words->restore(encode_opts.code);
        words->restore(encode_opts.files);
        run = [&] { return run_encode(encode_opts); };
    });

    translate_options translate_opts;
    CLI::App *translate =
        app.add_subcommand("translate", "decode messages, then encode the records: each message in the "
                                        "encoder's vocabulary");
    add_code(*translate, translate_opts.code);
    add_files(*translate, translate_opts.files, "the messages", false);
    translate->add_flag("--compact", translate_opts.compact, "print each JSON text on one line");
    translate->add_flag("--quiet-library", translate_opts.quiet_library, quiet_help);
    translate->add_flag("--lines", translate_opts.lines, std::string(lines_help) + "; implies --compact");
    add_unbuffered(*translate, translate_opts.unbuffered);
    const djson::layout::code_def *example = nullptr; // the first list code an encoder takes
    for (const djson::layout::code_def &info : djson::layout::codes)
        if (example == nullptr && info.list() && translates(info))
            example = &info;
    const std::string untranslated = codes_where([](const djson::layout::code_def &info) { return !translates(info); });
    translate->footer("A list code (" +
                      codes_where([](const djson::layout::code_def &info) { return info.list() && translates(info); }) +
                      ") is encoded with the code of its record type, e.g. " + std::to_string(example->code) +
                      " as " + std::to_string(encoding_code(*example)->code) +
                      ", and always gives an array, one object per element, also for one element or none; the "
                      "elements are printed as they are decoded." +
                      (untranslated.empty() ? "" : " Code " + untranslated + "'s record has no encoder.") + "\n\n" +
                      input_help + "\n\n" + code_help);
    translate->callback([&] {
        words->restore(translate_opts.code);
        words->restore(translate_opts.files);
        run = [&] { return run_translate(translate_opts); };
    });

    const std::string path_help =
        "PATH is keys separated by dots, the last of them the member itself (the tag): o.p.q reads member q of "
        "object p of object o. Write a dot within a key as \\. and a backslash as \\\\. On an array a key "
        "that is a decimal index (0, 1, ...) is that element: macs.0.mac. A PATH that starts with / is a JSON "
        "Pointer (RFC 6901): /macs/0/mac, with ~1 for a / and ~0 for a ~ within a key, and on set - (or the "
        "array's size) appends to an array. An empty PATH stands for the document's root. Keys match as the "
        "library matches them: ASCII letters without regard to case, the first matching member wins.";
    const std::string type_help = "the value's type: int, double, bool or string";

    get_options get_opts;
    CLI::App *get = app.add_subcommand("get", "print the value at PATH of JSON documents");
    add_files(*get, get_opts.files, "the documents", true);
    required_word(*get, get->add_option("PATH", get_opts.path, "where the value is (required)"));
    get->add_option("--type", get_opts.type, type_help + " (default: any value)")->option_text("TYPE");
    get->add_flag("-r,--raw-output", get_opts.raw_output, "print a string as its text, without quotes");
    get->add_flag("--lines", get_opts.lines, "one document per input line (JSON Lines), one value printed per line");
    add_indent(*get, get_opts.indent, get_opts.tab);
    add_unbuffered(*get, get_opts.unbuffered);
    get->footer("Any value is printed as JSON, one per line: an object or array compact (or laid out by --indent "
                "or --tab), a string quoted (with -r "
                "its text as it is), a boolean as true or false, null as null, a number as the library prints it in "
                "a document: an integer below 1e21 as its digits, any other as the shortest text that reads back "
                "as the same double. --type asks the library's getter of that type (int: cut toward "
                "zero, limited to the int range). Exit status 1 when a document has no value (of the type) at "
                "PATH; the message names the key or index that was missing.\n\n" +
                std::string(input_help) + "\n\n" + path_help);
    get->callback([&] {
        words->restore(get_opts.files);
        take_last(get_opts.files, {&get_opts.path}, {"PATH"});
        run = [&] { return run_get(get_opts); };
    });

    set_options set_opts;
    CLI::App *set = app.add_subcommand("set", "set the value at PATH of JSON documents and print them");
    add_files(*set, set_opts.files, "the documents", true);
    required_word(*set, set->add_option("PATH", set_opts.path,
                                        "where the value goes; missing objects on the way are made (required)"));
    required_word(*set, set->add_option("VALUE", set_opts.value, "the value (required)"));
    set->add_option("--type", set_opts.type, type_help + " (default: from VALUE)")->option_text("TYPE");
    add_edit_outputs(*set, set_opts.output, set_opts.in_place, set_opts.lines, set_opts.unbuffered);
    add_indent(*set, set_opts.indent, set_opts.tab);
    const std::string output_help =
        " -o changes OUT only when every document was changed and written, from a complete temporary file (see "
        "FILES in djson(1)); otherwise OUT stays as it was. OUT may not be an input, standard input included. -i "
        "does the same for each FILE, with its own documents.";
    set->footer("Without --type, a VALUE that is one JSON value (an object, array, string, number, true, false or "
                "null) is set as that value, and any other word as a string: '[1,2]' is an array, '\"7\"' and abc "
                "are strings. A VALUE with a number beyond the range of a double (1e400) is an error: JSON text "
                "has no infinity. Each document is printed compact, as the library renders it, on a line of its "
                "own (or laid out by --indent or --tab). A PATH through a string, number, boolean or null, or to "
                "an index past an array's end, is an error." +
                output_help + "\n\n" + std::string(input_help) + "\n\n" + path_help);
    set->callback([&] {
        words->restore(set_opts.files);
        take_last(set_opts.files, {&set_opts.path, &set_opts.value}, {"PATH", "VALUE"});
        run = [&] { return run_set(set_opts); };
    });

    del_options del_opts;
    CLI::App *del = app.add_subcommand("del", "remove the member at PATH of JSON documents and print them");
    add_files(*del, del_opts.files, "the documents", true);
    required_word(*del, del->add_option("PATH", del_opts.path, "the member to remove (required)"));
    add_edit_outputs(*del, del_opts.output, del_opts.in_place, del_opts.lines, del_opts.unbuffered);
    add_indent(*del, del_opts.indent, del_opts.tab);
    del->footer("The first member matching PATH's last key, or the element at its last index, is removed with "
                "everything beneath it. Each document is printed compact, as the library renders it, on a line of "
                "its own (or laid out by --indent or --tab). A document without such a member is an error (exit "
                "status 1)." +
                output_help + "\n\n" + std::string(input_help) + "\n\n" + path_help);
    del->callback([&] {
        words->restore(del_opts.files);
        take_last(del_opts.files, {&del_opts.path}, {"PATH"});
        run = [&] { return run_del(del_opts); };
    });

    each_options each_opts;
    CLI::App *each =
        app.add_subcommand("each", "print each element of the array at PATH of JSON documents, one per line");
    add_files(*each, each_opts.files, "the documents", true);
    required_word(*each, each->add_option("PATH", each_opts.path,
                                          "where the array is (empty: the document is an array; required)"));
    each->add_flag("--lines", each_opts.lines, "one document per input line (JSON Lines)");
    add_unbuffered(*each, each_opts.unbuffered);
    each->footer("Each element is printed compact, as the library renders it.\n\n" + std::string(input_help) + "\n\n" +
                 path_help);
    each->callback([&] {
        words->restore(each_opts.files);
        take_last(each_opts.files, {&each_opts.path}, {"PATH"});
        run = [&] { return run_each(each_opts); };
    });

    try {
        std::optional<command_words> split;
        if (argc > 1 && argv[1][0] == '-') {
            // Only the tool's own options come before a subcommand.
            const CLI::Option *option = app.get_option_no_throw(argv[1]);
            if (option == nullptr || option->get_positional()) {
                std::fprintf(stderr, "djson: unknown option '%s' (see djson --help)\n", argv[1]);
                return exit_usage;
            }
        } else if (argc > 1) {
            const CLI::App *subcommand = nullptr;
            try {
                subcommand = app.get_subcommand_ptr(argv[1]).get();
            } catch (const CLI::OptionNotFound &) {
            }
            // CLI11 would only say that a subcommand is required.
            if (subcommand == nullptr) {
                std::fprintf(stderr, "djson: unknown subcommand '%s' (see djson --help)\n", argv[1]);
                return exit_usage;
            }
            split.emplace(*subcommand, std::vector<std::string>(argv + 2, argv + argc));
            words = &*split;
        }
        try {
            if (split)
                app.parse(split->for_cli(argv[1]));
            else
                app.parse(argc, argv);
        } catch (const CLI::ExtrasError &e) {
            if (!split)
                throw;
            std::fprintf(stderr, "djson: %s: too many words:%s (see djson %s --help)\n", argv[1],
                         split->words_named(e.what()).c_str(), argv[1]);
            return exit_usage;
        } catch (const CLI::ParseError &e) {
            if (e.get_exit_code() == 0)
                return print_and_exit(app, e); // --help, --version
            std::string what = one_line(e.what());
            if (split)
                what = split->restore_message(what);
            std::fprintf(stderr, "djson: %s (see djson --help)\n", what.c_str());
            return exit_usage;
        }
        install_message_memory();
        const int status = run();
        finish_standard_output();
        return status;
    } catch (const failure &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "djson: %s\n", e.what());
        return e.status();
    } catch (const std::bad_alloc &) {
        std::fflush(stdout);
        std::fprintf(stderr, "djson: out of memory\n");
        return exit_rejected;
    }
}
