/*
 * Compares a scan with a task's record in passes. The first decides for each scanned file whether
 * to send it and notes the unknown ones; the second finds recorded names the scan lacks. Unknown
 * and gone files with matching marks are then paired as renames, and what stays unpaired is gone.
 * The record to keep is built alongside.
 */
#include "catchup/catchup_plan.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace harrowdale {
namespace {

using MarkKey = std::tuple<int64_t, int64_t, int64_t>;

// The server's side is left out: a newly scanned file has none, so including it would keep renames
// from matching.
MarkKey KeyOf(const FileMark& mark) {
    return {mark.size, mark.mtimeSeconds, mark.mtimeNanoseconds};
}

}  // namespace

TaskPlan PlanTask(const std::optional<CatchUpRecord>& record, std::vector<ScannedFile> scanned,
                  CatchUpMode mode, bool followRenames, bool keepGone) {
    // unknown points into scanned, so the sort has to come before it is filled and the vector must
    // not change afterwards.
    std::sort(scanned.begin(), scanned.end(),
              [](const ScannedFile& a, const ScannedFile& b) { return a.name < b.name; });
    TaskPlan plan;
    plan.firstRun = !record.has_value();
    std::set<std::string> present;
    std::vector<const ScannedFile*> unknown;  // files the record has never seen
    for (ScannedFile& file : scanned) {
        present.insert(file.name);
        std::optional<FileMark> sent = record ? record->Find(file.name) : std::nullopt;
        if (sent) {
            // The old mark goes in, not the scanned one, so after a failed upload the file still
            // differs and the next plan sends it again.
            plan.record.Set(file.name, *sent);
        } else if (!record && mode == CatchUpMode::kChanged) {
            // The first open: what is there now counts as what the server has.
            plan.record.Set(file.name, file.mark);
            continue;
        } else {
            unknown.push_back(&file);
        }
        if (mode == CatchUpMode::kAll || !sent || !(*sent == file.mark)) {
            plan.toSend.push_back(file.name);
        }
    }
    if (!record) {
        return plan;
    }
    std::vector<std::string> gone;
    for (const auto& [name, mark] : record->files()) {
        if (present.count(name) == 0) {
            gone.push_back(name);
        }
    }
    std::set<std::string> renamedFrom;
    if (followRenames && mode == CatchUpMode::kChanged && !gone.empty() && !unknown.empty()) {
        // A mark shared by two gone files, or by two new ones, says nothing about which is which.
        std::map<MarkKey, std::vector<std::string>> goneByMark;
        for (const std::string& name : gone) {
            goneByMark[KeyOf(*record->Find(name))].push_back(name);
        }
        std::map<MarkKey, std::vector<const ScannedFile*>> newByMark;
        for (const ScannedFile* file : unknown) {
            newByMark[KeyOf(file->mark)].push_back(file);
        }
        std::set<std::string> renamedTo;
        for (const auto& [key, names] : goneByMark) {
            auto found = newByMark.find(key);
            // One gone and one new file of 500 bytes with equal times make a pair; with two gone
            // files of that mark none is paired, and the new file stays in toSend.
            if (names.size() == 1 && found != newByMark.end() && found->second.size() == 1) {
                plan.renamed.emplace_back(names.front(), found->second.front()->name);
                renamedFrom.insert(names.front());
                renamedTo.insert(found->second.front()->name);
                plan.record.Set(names.front(), *record->Find(names.front()));
            }
        }
        std::erase_if(plan.toSend, [&](const std::string& name) { return renamedTo.count(name) != 0; });
        // The pairs were found in order of their marks; this puts them in order of the old name.
        std::sort(plan.renamed.begin(), plan.renamed.end());
    }
    for (const std::string& name : gone) {
        if (renamedFrom.count(name) != 0) {
            continue;
        }
        plan.gone.push_back(name);
        if (keepGone) {
            plan.record.Set(name, *record->Find(name));
        }
    }
    return plan;
}

}  // namespace harrowdale
