/* SPDX-License-Identifier: MIT */
/* Decodes the sample messages in a directory (one file per structure code,
 * named NN_<kind>.json) and prints every record field by field. Shows how a
 * caller sizes a record array, clears it, and reads text fields bounded by
 * their width (a full field has no terminating zero). */
#define _POSIX_C_SOURCE 200809L /* strnlen */
#include <djson/cjsonapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Selects the branch print_record takes for a member: TEXT and INT32 are printed as one value, the
   other two as arrays of nested records. print_record treats whatever is not one of the first
   three as MACS, so a further kind needs its own branch there. */
enum member_kind { TEXT, INT32, INTERFACES, MACS };

/* One printable member of a record. The tables below are arrays of these, and their order is the
   order of the printed lines. */
struct member {
    const char *name;
    enum member_kind kind;
    /* Counted in bytes from the start of the record, so it is added to an unsigned char pointer. */
    size_t offset;
    size_t width; /* text width, or the number of nested entries */
};

/* The member's spelling becomes its printed name through #m. The null pointer is never followed,
   because sizeof only looks at the type. The member has to be an array: sizeof then gives the full
   field width that bounds the read in print_text. */
#define TXT(type, m)                                                                                                   \
    {                                                                                                                  \
#m, TEXT, offsetof(type, m), sizeof(((type *)0)->m)                                                            \
    }
/* The width of 4 only completes the row; print_record copies an int32_t for this kind without
   looking at it. */
#define I32(type, m)                                                                                                   \
    {                                                                                                                  \
#m, INT32, offsetof(type, m), 4                                                                                \
    }
/* Dividing the array's bytes by the bytes of one entry gives the entry count: 64 bytes of 16-byte
   entries give 4. The entry type must be the array's real element type and agree with k, since
   print_record picks its stride from the kind alone. */
#define NEST(type, m, k, entry)                                                                                        \
    {                                                                                                                  \
#m, k, offsetof(type, m), sizeof(((type *)0)->m) / sizeof(entry)                                               \
    }
/* The row whose NULL name stops the loop in print_record. A table without it would be read past
   its end. */
#define END                                                                                                            \
    {                                                                                                                  \
        NULL, TEXT, 0, 0                                                                                               \
    }

static const struct member router_members[] = {
    TXT(router_information, router_name), TXT(router_information, model_name),
    TXT(router_information, feature_set_level), NEST(router_information, interface, INTERFACES, interface_info), END};
/* Serves codes 2 and 12, whose records are both device_discovery. */
static const struct member discovery_members[] = {
    TXT(device_discovery, device_did),      TXT(device_discovery, device_displayname),
    TXT(device_discovery, device_type),     TXT(device_discovery, device_manufacturer),
    TXT(device_discovery, device_mac),      TXT(device_discovery, device_ip),
    TXT(device_discovery, device_os),       TXT(device_discovery, device_os_version),
    I32(device_discovery, traffic_blocked), END};
static const struct member subscription_members[] = {TXT(subscription_changed, status),
                                                     I32(subscription_changed, expiry_time), END};
static const struct member registeration_members[] = {TXT(registeration_status, error),
                                                      I32(registeration_status, successful), END};
/* Serves codes 5 and 11, which share the device_list_updated record. */
static const struct member devicelist_members[] = {TXT(device_list_updated, device_id),
                                                   TXT(device_list_updated, status), END};
static const struct member version_members[] = {TXT(version_info, patch_level), TXT(version_info, version), END};
static const struct member deviceinfo_members[] = {TXT(device_info, device_id), TXT(device_info, name),
                                                   I32(device_info, traffic_blocked), END};
/* Serves codes 8 and 13. */
static const struct member online_members[] = {
    TXT(device_online_status, device_mac), TXT(device_online_status, ip),        TXT(device_online_status, interface),
    TXT(device_online_status, hostname),   I32(device_online_status, is_online), END};
/* Serves codes 9, 14 and 15, so a change here shows in the output of all three. */
static const struct member ondemand_members[] = {TXT(device_list_ondemand, device_did),
                                                 TXT(device_list_ondemand, device_manufacturer),
                                                 NEST(device_list_ondemand, dev_mac, MACS, device_mac_info),
                                                 TXT(device_list_ondemand, displayname),
                                                 TXT(device_list_ondemand, devicetype),
                                                 TXT(device_list_ondemand, deviceos),
                                                 TXT(device_list_ondemand, deviceosversion),
                                                 I32(device_list_ondemand, traffic_blocked),
                                                 END};
static const struct member satellite_members[] = {TXT(satellite_remove_info, mac), END};
/* macs_mapped_count is printed as a plain number. It does not limit which dev_mac entries are
   shown; that depends on their bytes alone. */
static const struct member multimac_members[] = {NEST(device_list_multimac_oneuuid, dev_mac, MACS, device_mac_info),
                                                 TXT(device_list_multimac_oneuuid, device_did),
                                                 TXT(device_list_multimac_oneuuid, displayname),
                                                 TXT(device_list_multimac_oneuuid, devicetype),
                                                 TXT(device_list_multimac_oneuuid, device_manufacturer),
                                                 TXT(device_list_multimac_oneuuid, deviceos),
                                                 TXT(device_list_multimac_oneuuid, deviceosversion),
                                                 I32(device_list_multimac_oneuuid, traffic_blocked),
                                                 I32(device_list_multimac_oneuuid, macs_mapped_count),
                                                 END};

/* Ties a structure code to its sample file, its record type's size and the table that prints it.
   The size and the table must describe the same record type. */
struct kind {
    const char *file;
    /* Used both as the element size for calloc and as the step from one record to the next when a
       list is printed. */
    size_t record_size;
    const struct member *members;
};

/* Indexed by structure code. */
static const struct kind kinds[] = {
    {NULL, 0, NULL},
    {"01_router_information.json", sizeof(router_information), router_members},
    {"02_device_discovery.json", sizeof(device_discovery), discovery_members},
    {"03_subscription_changed.json", sizeof(subscription_changed), subscription_members},
    {"04_registeration_status.json", sizeof(registeration_status), registeration_members},
    {"05_devicelist_updated.json", sizeof(device_list_updated), devicelist_members},
    {"06_versioninfo.json", sizeof(version_info), version_members},
    {"07_deviceinfo.json", sizeof(device_info), deviceinfo_members},
    {"08_device_online_status.json", sizeof(device_online_status), online_members},
    {"09_device_list_ondemand.json", sizeof(device_list_ondemand), ondemand_members},
    {"10_satelliteinfo.json", sizeof(satellite_remove_info), satellite_members},
    {"11_multi_devicelist.json", sizeof(device_list_updated), devicelist_members},
    {"12_multi_device_discovery.json", sizeof(device_discovery), discovery_members},
    {"13_multi_device_online_status.json", sizeof(device_online_status), online_members},
    {"14_multi_device_list_ondemand.json", sizeof(device_list_ondemand), ondemand_members},
    {"15_multi_only_did.json", sizeof(device_list_ondemand), ondemand_members},
    {"16_multi_mac_one_uuid.json", sizeof(device_list_multimac_oneuuid), multimac_members},
};

static void print_text(const char *indent, const char *name, const unsigned char *field, size_t width)
{
    /* The search stops at width, so a field filled to its last byte is not read beyond its end.
       With a width of 16, ten characters and a zero give 10, while sixteen characters give 16 and
       add the note. The precision in "%.*s" holds printf to the same limit and has to be an int. */
    size_t len = strnlen((const char *)field, width);
    printf("%s%s: \"%.*s\"%s\n", indent, name, (int)len, (const char *)field,
           len == width ? " (full, no terminating zero)" : "");
}

/* Returns 1 as soon as one byte differs from zero. An entry decoded to nothing but empty texts
   therefore looks the same as an unused one and is not printed. */
static int entry_in_use(const unsigned char *entry, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (entry[i] != 0)
            return 1;
    return 0;
}

/* Walks the member table up to its END row and reads each field at its offset. The record must be
   of the type the table was built from, and must have been zeroed before decoding for the check on
   nested entries to work. */
static void print_record(const unsigned char *record, const struct member *members)
{
    for (const struct member *m = members; m->name != NULL; ++m) {
        const unsigned char *field = record + m->offset;
        if (m->kind == TEXT) {
            print_text("  ", m->name, field, m->width);
        } else if (m->kind == INT32) {
            int32_t value;
            memcpy(&value, field, sizeof value); /* members may be unaligned */
            printf("  %s: %d\n", m->name, (int)value);
        } else {
            /* The record was cleared before decoding, so unused entries are
             * all zero bytes. */
            size_t size = m->kind == INTERFACES ? sizeof(interface_info) : sizeof(device_mac_info);
            /* For nested arrays width counts entries, not bytes, hence the multiplication by size
               below. */
            for (size_t i = 0; i < m->width; ++i) {
                const unsigned char *entry = field + i * size;
                /* Skips the entry without ending the loop, so later entries in use are still found
                   and keep their real index: with entries 0 and 2 filled, the output shows [0] and
                   [2]. */
                if (!entry_in_use(entry, size))
                    continue;
                char indent[32];
                /* Builds the prefix for the entry's fields, so that print_text gives a line such
                   as "  dev_mac[2].mac: ...". */
                snprintf(indent, sizeof indent, "  %s[%zu].", m->name, i);
                if (m->kind == INTERFACES) {
                    print_text(indent, "name", entry + offsetof(interface_info, name), 8);
                    print_text(indent, "type", entry + offsetof(interface_info, type), 8);
                } else {
                    print_text(indent, "mac", entry + offsetof(device_mac_info, mac), 18);
                    print_text(indent, "ip", entry + offsetof(device_mac_info, ip), 16);
                }
            }
        }
    }
}

/* Returns the whole file as a zero-terminated string that the caller frees, or NULL when opening,
   seeking or allocating fails. An empty file gives an empty string, not NULL. */
static char *read_file(const char *path)
{
    /* Binary mode keeps the size from ftell in step with the bytes fread delivers on platforms
       that translate line ends. */
    FILE *file = fopen(path, "rb");
    if (file == NULL)
        return NULL;
    char *text = NULL;
    if (fseek(file, 0, SEEK_END) == 0) {
        long size = ftell(file);
        /* The order matters: a negative size from a failed ftell is rejected before the cast, and
           malloc comes last, so no buffer exists if the seek back fails. The extra byte holds the
           terminating zero. */
        if (size >= 0 && fseek(file, 0, SEEK_SET) == 0 && (text = malloc((size_t)size + 1)) != NULL) {
            size_t got = fread(text, 1, (size_t)size, file);
            /* Terminates at the count actually read, so a short read leaves no uninitialized bytes
               inside the string. */
            text[got] = '\0';
        }
    }
    fclose(file);
    return text;
}

/* Runs every code through the same steps: read, probe, allocate, decode, print. An unreadable file
   or a failed decode is counted and the loop goes on; only a failed allocation ends the run early.
   The exit status is 1 if anything failed. */
int main(int argc, char **argv)
{
    const char *dir = argc > 1 ? argv[1] : "examples/messages";
    int failures = 0;
    for (unsigned int code = CJSON_ROUTER_INFORMATION; code < CJSON_LAST_TAG; ++code) {
        /* The code is used directly as the index, so each code in the loop's range needs its row
           in kinds, at that position. */
        const struct kind *k = &kinds[code];
        char path[4096];
        snprintf(path, sizeof path, "%s/%s", dir, k->file);
        char *text = read_file(path);
        if (text == NULL) {
            fprintf(stderr, "%s: cannot read\n", path);
            ++failures;
            continue;
        }
        /* The library tells the forms apart: a capacity of 0 is refused (DJSON_NO_RECORD)
         * for a code that decodes one record, and gives a list's element
         * count without writing anything, so the array is sized first. */
        printf("== %s (structure code %u)\n", k->file, code);
        /* Sends the heading out before anything goes to stderr, so that the two streams stay in
           order when stdout is buffered. */
        fflush(stdout);
        unsigned char probe;
        const int count = cjson_parse_and_fetch_n(text, code, &probe, 0);
        /* Any other result counts as a list, negative errors included. Those go on to the second
           call with a capacity of 0, and its status is the one reported. */
        const int list = count != DJSON_NO_RECORD;
        /* At least one record is allocated even for an empty list, because calloc may return NULL
           for a size of zero, which would be taken for a lack of memory. */
        const size_t wanted = list && count > 0 ? (size_t)count : 1;
        /* Zeroed memory is what lets entry_in_use recognize the nested entries that decoding did
           not fill. */
        unsigned char *records = calloc(wanted, k->record_size);
        if (records == NULL) {
            free(text);
            return 1;
        }
        const int status = list ? cjson_parse_and_fetch_n(text, code, records, count < 0 ? 0 : count)
                                : cjson_parse_and_fetch(text, code, records);
        if (status < 0) {
            fprintf(stderr, "%s: decoding failed with status %d\n", path, status);
            ++failures;
        } else if (!list) {
            print_record(records, k->members);
        } else {
            /* For a list, a status of zero or more is the number of records to print, so an empty
               list prints only its heading. */
            for (int i = 0; i < status; ++i) {
                printf(" record %d\n", i);
                print_record(records + (size_t)i * k->record_size, k->members);
            }
        }
        free(records);
        free(text);
    }
    return failures == 0 ? 0 : 1;
}
