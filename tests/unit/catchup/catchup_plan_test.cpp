// What a catch-up decides for one task from its folder and its record.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catchup/catchup_plan.h"

namespace harrowdale {
namespace {

using Names = std::vector<std::string>;

CatchUpRecord Record(const std::vector<ScannedFile>& files) {
    CatchUpRecord record;
    for (const auto& file : files) {
        record.Set(file.name, file.mark);
    }
    return record;
}

TEST(CatchUpPlan, SendsWhatIsNewOrDiffersAndForgetsWhatIsGone) {
    const CatchUpRecord record = Record({{"same.html", {10, 100, 1}},
                                         {"bigger.html", {10, 100, 1}},
                                         {"touched.html", {10, 100, 1}},
                                         {"nanos.html", {10, 100, 1}},
                                         {"sub/same.css", {5, 50, 0}},
                                         {"deleted.html", {1, 1, 1}}});
    // The folder lists in its own order.
    std::vector<ScannedFile> now = {{"touched.html", {10, 101, 1}}, {"same.html", {10, 100, 1}},
                                    {"sub/new.css", {3, 3, 3}},     {"bigger.html", {11, 100, 1}},
                                    {"sub/same.css", {5, 50, 0}},   {"nanos.html", {10, 100, 2}},
                                    {"new.html", {1, 2, 3}}};

    TaskPlan plan = PlanTask(record, now, CatchUpMode::kChanged);
    EXPECT_FALSE(plan.firstRun);
    EXPECT_EQ(plan.toSend, (Names{"bigger.html", "nanos.html", "new.html", "sub/new.css", "touched.html"}));
    // Files to send keep their old marks until their uploads succeed; the deleted one is dropped.
    EXPECT_EQ(plan.record, Record({{"same.html", {10, 100, 1}},
                                   {"bigger.html", {10, 100, 1}},
                                   {"touched.html", {10, 100, 1}},
                                   {"nanos.html", {10, 100, 1}},
                                   {"sub/same.css", {5, 50, 0}}}));

    plan = PlanTask(record, now, CatchUpMode::kAll);
    EXPECT_EQ(plan.toSend, (Names{"bigger.html", "nanos.html", "new.html", "same.html", "sub/new.css",
                                  "sub/same.css", "touched.html"}));
}

TEST(CatchUpPlan, AFirstRunSendsNothingUnlessAllIsAskedFor) {
    const std::vector<ScannedFile> now = {{"b.html", {1, 1, 1}}, {"a.html", {2, 2, 2}}};

    TaskPlan plan = PlanTask(std::nullopt, now, CatchUpMode::kChanged);
    EXPECT_TRUE(plan.firstRun);
    EXPECT_TRUE(plan.toSend.empty());
    EXPECT_EQ(plan.record, Record(now));

    // Asked for everything: all is sent, and the record starts empty so that only what arrives
    // is counted as sent.
    plan = PlanTask(std::nullopt, now, CatchUpMode::kAll);
    EXPECT_TRUE(plan.firstRun);
    EXPECT_EQ(plan.toSend, (Names{"a.html", "b.html"}));
    EXPECT_EQ(plan.record.Size(), 0u);

    // An empty record is a record: a task whose folder was empty at its first open sends what
    // has appeared since.
    plan = PlanTask(CatchUpRecord{}, now, CatchUpMode::kChanged);
    EXPECT_FALSE(plan.firstRun);
    EXPECT_EQ(plan.toSend, (Names{"a.html", "b.html"}));
}

TEST(CatchUpPlan, FilesRenamedWhileStoppedAreFoundByTheirExactMarkAndGoneOnesAreListed) {
    const CatchUpRecord record = Record({{"old.html", {10, 100, 7}},
                                         {"twin1.html", {4, 40, 4}},
                                         {"twin2.html", {4, 40, 4}},
                                         {"deleted.html", {1, 1, 1}},
                                         {"kept.html", {2, 2, 2}}});
    const std::vector<ScannedFile> now = {{"kept.html", {2, 2, 2}},
                                          {"new-name.html", {10, 100, 7}},    // old.html, renamed
                                          {"twin3.html", {4, 40, 4}},         // which twin? nobody can say
                                          {"unrelated.html", {10, 100, 8}}};  // another nanosecond

    TaskPlan plan = PlanTask(record, now, CatchUpMode::kChanged, /*followRenames=*/true, /*keepGone=*/false);
    EXPECT_EQ(plan.renamed,
              (std::vector<std::pair<std::string, std::string>>{{"old.html", "new-name.html"}}));
    EXPECT_EQ(plan.toSend, (Names{"twin3.html", "unrelated.html"}));
    EXPECT_EQ(plan.gone, (Names{"deleted.html", "twin1.html", "twin2.html"}));
    // The old name stays until the server has the new one; the gone ones are dropped.
    EXPECT_EQ(plan.record, Record({{"old.html", {10, 100, 7}}, {"kept.html", {2, 2, 2}}}));

    // Deletions mirrored: what is gone stays recorded until it is deleted on the server.
    plan = PlanTask(record, now, CatchUpMode::kChanged, true, /*keepGone=*/true);
    EXPECT_EQ(plan.record, Record({{"old.html", {10, 100, 7}},
                                   {"twin1.html", {4, 40, 4}},
                                   {"twin2.html", {4, 40, 4}},
                                   {"deleted.html", {1, 1, 1}},
                                   {"kept.html", {2, 2, 2}}}));

    // Without following renames the renamed file is a new file, as before.
    plan = PlanTask(record, now, CatchUpMode::kChanged);
    EXPECT_TRUE(plan.renamed.empty());
    EXPECT_EQ(plan.toSend, (Names{"new-name.html", "twin3.html", "unrelated.html"}));
}

}  // namespace
}  // namespace harrowdale
