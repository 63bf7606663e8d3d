// SPDX-License-Identifier: MIT
// The document API's workloads, added to the codec's by make_workloads.
#pragma once

#include "workloads.h"

#include <string>
#include <vector>

namespace djson_bench
{

// Texts the document workloads are made of.
struct document_texts {
    std::string router;    // a code 1 message
    std::string discovery; // a code 2 message
    std::string status;    // a code 8 record as the encoder renders it (is_online a boolean)
    std::string ondemand;  // a code 9 message
    std::string devices;   // a list of 64 device_online_status objects
    std::string multimac;  // a code 16 list of 4 x 256 MAC entries
};

void add_document_workloads(std::vector<workload> &all, const document_texts &texts);

// parsParseDoc + parsDestroy of `text` against cJSON_Parse + cJSON_Delete,
// named "parse/<name>"; both sides must build the same tree.
workload parse_workload(const std::string &name, const std::string &text);

} // namespace djson_bench
