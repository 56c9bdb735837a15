// What orvanta-cli prints of a tool's doctor: its copies, its prerequisites
// and its findings, worded in the user's language from their codes.
#pragma once

#include "cli/session.hpp"
#include "core/catalog/catalog.hpp"
#include "core/doctor/doctor.hpp"

namespace orvanta::cli {

void print_diagnosis(Session& session, const ToolInfo& tool, const Diagnosis& diagnosis);

}  // namespace orvanta::cli
