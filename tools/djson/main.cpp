// SPDX-License-Identifier: MIT
// djson: the router's JSON messages and records from the shell, through
// libdjson. Exit status 0 on success, 1 when the library rejects the input,
// 2 when the command cannot run as given; each failure is one line on
// standard error.
#include "tool.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <new>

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

void add_code(CLI::App &command, std::string &code)
{
    command.add_option("CODE", code, "structure code: number, enumerator or record name")->required();
}

void add_file(CLI::App &command, std::string &file, const char *what)
{
    command.add_option("FILE", file, std::string(what) + " (default -: standard input)");
}

const char lines_help[] = "one message per input line (JSON Lines), read as a stream";
const char quiet_help[] = "keep the library's own lines (\"Interfaces:\", the refused-code line) off standard output";

} // namespace

int main(int argc, char **argv)
{
    CLI::App app{"Decode, encode and inspect the router's JSON messages and message records with libdjson.\n"
                 "Exit status: 0 success, 1 input the library rejects, 2 bad usage.",
                 "djson"};
    app.require_subcommand(1);
    app.footer(code_help);
    std::function<int()> run;

    CLI::App *codes = app.add_subcommand("codes", "list the structure codes: enumerator, record, size, directions");
    codes->callback([&] {
        run = [] {
            print_codes(stdout);
            return exit_ok;
        };
    });

    std::string layout_code;
    CLI::App *layout = app.add_subcommand("layout", "show a record's layout: offset, kind, width, member");
    add_code(*layout, layout_code);
    layout->footer(code_help);
    layout->callback([&] {
        run = [&] {
            const structure_code code = parse_code(layout_code);
            if (code.info == nullptr)
                throw failure(exit_usage, "structure code " + layout_code + " names no record (see djson codes)");
            print_layout(stdout, *code.info);
            return exit_ok;
        };
    });

    decode_options decode_opts;
    CLI::App *decode = app.add_subcommand("decode", "decode a message into records and show them");
    add_code(*decode, decode_opts.code);
    add_file(*decode, decode_opts.file, "the message");
    CLI::Option *json = decode->add_flag("--json", decode_opts.json,
                                         "one compact JSON object per record and line, member names as keys; "
                                         "nested entries up to the last one in use, by position");
    decode->add_option("--raw", decode_opts.raw, "write the records' exact bytes to OUT (-: standard output)")
        ->option_text("OUT")
        ->excludes(json);
    decode->add_flag("--quiet-library", decode_opts.quiet_library, quiet_help);
    decode->add_flag("--lines", decode_opts.lines, lines_help);
    decode->footer(std::string("Each record is shown member by member: text quoted, with bytes that are not "
                               "printable as \\xHH and a text that fills its field marked as having no "
                               "terminating zero; integers in decimal; nested entries up to macs_mapped_count "
                               "where the record has it, else those that hold a non-zero byte. The records are "
                               "cleared before each message, so an entry the message did not reach is empty.\n\n"
                               "With --lines, a line that does not parse is reported on standard error and the "
                               "stream goes on; the exit status is 1 then. --quiet-library points standard output "
                               "at /dev/null only while the library runs; use it with --raw - for code 14, whose "
                               "\"Interfaces:\" lines would otherwise go between the bytes.\n\n") +
                   code_help);
    decode->callback([&] { run = [&] { return run_decode(decode_opts); }; });

    encode_options encode_opts;
    CLI::App *encode = app.add_subcommand("encode", "encode raw records into the encoder's JSON");
    add_code(*encode, encode_opts.code);
    add_file(*encode, encode_opts.file, "the records' bytes, as written by decode --raw or taken from a device");
    encode->add_option("--count", encode_opts.count, "records to encode (default: input size / record size)")
        ->option_text("N")
        ->check(CLI::NonNegativeNumber);
    encode->add_flag("--compact", encode_opts.compact, "print the JSON on one line");
    encode->footer(std::string("The input must hold a whole number of records. The JSON root is an object for "
                               "one record (for code 10 also for --count 0) and an array of objects otherwise, "
                               "the forms the encoder fills. Only codes 1 to 10 encode.\n\n") +
                   code_help);
    encode->callback([&] { run = [&] { return run_encode(encode_opts); }; });

    translate_options translate_opts;
    CLI::App *translate =
        app.add_subcommand("translate", "decode a message, then encode the records: the message in the "
                                        "encoder's vocabulary");
    add_code(*translate, translate_opts.code);
    add_file(*translate, translate_opts.file, "the message");
    translate->add_flag("--compact", translate_opts.compact, "print each JSON text on one line");
    translate->add_flag("--quiet-library", translate_opts.quiet_library, quiet_help);
    translate->add_flag("--lines", translate_opts.lines, std::string(lines_help) + "; implies --compact");
    translate->footer(std::string("A list code (11 to 15) is encoded with the code of its record type, e.g. 12 "
                                  "as 2 (an array of the records); code 16's record has no encoder.\n\n") +
                      code_help);
    translate->callback([&] { run = [&] { return run_translate(translate_opts); }; });

    const std::string path_help =
        "PATH is keys separated by dots, the last of them the member itself (the tag): o.p.q reads member q of "
        "object p of object o. Write a dot within a key as \\. and a backslash as \\\\. An empty PATH "
        "stands for the document's root. Keys match as the library matches them: ASCII letters without regard "
        "to case, the first matching member wins.";
    const std::string type_help = "the value's type: int, double, bool or string";

    get_options get_opts;
    CLI::App *get = app.add_subcommand("get", "print the value at PATH of a JSON document");
    get->add_option("FILE", get_opts.file, "the document (-: standard input)")->required();
    get->add_option("PATH", get_opts.path, "where the value is")->required();
    get->add_option("--type", get_opts.type, type_help + " (default: whichever it is of string, bool, number)")
        ->option_text("TYPE")
        ->check(CLI::IsMember({"int", "double", "bool", "string"}));
    get->add_flag("--lines", get_opts.lines, "one document per input line (JSON Lines), one value printed per line");
    get->footer("A string is printed as its text, a boolean as true or false, a number as the shortest text "
                "that reads back as the same double (--type int: cut toward zero, limited to the int range). "
                "Exit status 1 when there is no value of the type at PATH.\n\n" +
                path_help);
    get->callback([&] { run = [&] { return run_get(get_opts); }; });

    set_options set_opts;
    CLI::App *set = app.add_subcommand("set", "set the value at PATH of a JSON document and print the document");
    set->add_option("FILE", set_opts.file, "the document (-: standard input)")->required();
    set->add_option("PATH", set_opts.path, "where the value goes; missing objects on the way are made")->required();
    set->add_option("VALUE", set_opts.value, "the value")->required();
    set->add_option("--type", set_opts.type, type_help + " (default: from VALUE)")
        ->option_text("TYPE")
        ->check(CLI::IsMember({"int", "double", "bool", "string"}));
    set->add_option("-o,--output", set_opts.output, "write the document to OUT (default -: standard output)")
        ->option_text("OUT");
    set->add_flag("--lines", set_opts.lines, "one document per input line (JSON Lines), each printed on its line");
    set->footer("Without --type, VALUE true or false is a boolean, a JSON number is a number and anything else a "
                "string. The document is printed compact, as the library renders it.\n\n" +
                path_help);
    set->callback([&] { run = [&] { return run_set(set_opts); }; });

    each_options each_opts;
    CLI::App *each =
        app.add_subcommand("each", "print each element of the array at PATH of a JSON document, one per line");
    each->add_option("FILE", each_opts.file, "the document (-: standard input)")->required();
    each->add_option("PATH", each_opts.path, "where the array is (empty: the document is an array)")->required();
    each->add_flag("--lines", each_opts.lines, "one document per input line (JSON Lines)");
    each->footer("Each element is printed compact, as the library renders it.\n\n" + path_help);
    each->callback([&] { run = [&] { return run_each(each_opts); }; });

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0)
            return app.exit(e); // --help
        std::fprintf(stderr, "djson: %s (see djson --help)\n", one_line(e.what()).c_str());
        return exit_usage;
    }
    install_message_memory();
    try {
        return run();
    } catch (const failure &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "djson: %s\n", e.what());
        return e.status();
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "djson: out of memory\n");
        return exit_rejected;
    }
}
