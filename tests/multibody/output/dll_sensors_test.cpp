// The "dll" sensors: elements of the arrays exchanged with the controller
// DLLs, found by position or by kind and name, with their labels.
#include "multibody/output/dll_sensors.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "multibody/output/output_step.hpp"
#include "multibody/output/sensor_lines.hpp"
#include "multibody/wind/wind_model.hpp"
#include "output_fixture.hpp"

namespace {

using namespace multibody;

// DLL 1 "ctrl" (velk_dll, 2 values sent, 120 returned), DLL 2 "pump"
// (type2_dll, 2 sent, 1 returned), DLL 3 "ctrl" (velk_dll, 1 sent).
dll_list three_dlls() {
    dll_list list;
    // The values tell where they came from: element i of the values sent is base + 10 i, and
    // element j of the values returned is base + 0.1 j. With base 0, sent element 2 is 20 and
    // returned element 100 is 10.
    auto velk = [](std::int32_t n_to, std::int32_t n_from, double base) {
        auto record = std::make_unique<velk_dll_type>();
        record->n_to = n_to;
        record->n_from = n_from;
        record->output = std::make_unique<output_block_type>();
        record->exchange = std::make_unique<dll_exchange_type>();
        for (int i = 1; i <= n_to; ++i) record->output->dll_values.push_back({"", "", "", base + 10.0 * i});
        for (int j = 1; j <= n_from; ++j) record->exchange->received_values.push_back(base + 0.1 * j);
        return record;
    };
    // Each entry is filled before the next emplace_back, so no reference into the list is used
    // after the list has grown.
    dll_entry_type& one = list.entries.emplace_back();
    one.name = "ctrl";
    one.kind = "velk_dll";
    one.velk = velk(2, 120, 0.0);
    dll_entry_type& two = list.entries.emplace_back();
    two.name = "pump";
    two.kind = "type2_dll";
    two.type2 = std::make_unique<type2_dll_type>();
    two.type2->update = std::make_unique<type2_update_type>();
    type2_update_type& update = *two.type2->update;
    update.n_send = 2;
    update.n_recv = 1;
    update.output = std::make_unique<output_block_type>();
    // The output channels (5, 6) differ from values_sent (7, 8) below on purpose: the numbered
    // form of outvec reads the first, the named type2_dll form the second, and the expected values
    // tell them apart.
    update.output->dll_values = {{"", "", "", 5.0}, {"", "", "", 6.0}};
    update.exchange = std::make_unique<dll_exchange_type>();
    update.exchange->received_values = {-4.0};
    update.values_sent = {7.0, 8.0};
    dll_entry_type& three = list.entries.emplace_back();
    three.name = "ctrl";
    three.kind = "velk_dll";
    // A second "ctrl" with base 1000: a lookup that took the last equal name would give 1000.1
    // instead of 0.1 for the first returned value.
    three.velk = velk(1, 1, 1000.0);
    return list;
}

// One call of the observer, held as copies of the strings, because the sensor set they come from
// ends with evaluate_dll.
struct dll_sensors_sent_value {
    int index;
    std::string word, description, name, unit;
    double value;
};

// Reads the lines, evaluates them once as output set "1" and returns what the observer was sent,
// in order. The lines must be accepted by the reader without a message. A null list stands for a
// model without DLLs, and log, if given, is overwritten with the messages of the evaluation alone.
std::vector<dll_sensors_sent_value> evaluate_dll(const std::vector<std::string>& lines, const dll_list* list,
                                 std::vector<std::string>* log = nullptr) {
    auto read = k2test::read_sensor_lines(read_dll_sensor, lines);
    EXPECT_TRUE(read.log.empty());
    output_block_type& set = read.set;
    number_active_sensors(set);
    set.data_format = "velk_dll";
    // The set is itself a DLL output list here, so its array needs a place for each channel before
    // the evaluation; nchannels is read after the sensors are numbered.
    set.dll_capacity = set.nchannels;
    set.dll_values.resize(static_cast<std::size_t>(set.nchannels));
    wind_clock clock{0.1, 0.1, 1.0};
    output_lists lists;
    output_context context(clock, lists);
    context.dlls = list;
    std::vector<dll_sensors_sent_value> sent;
    context.observer = [&](int index, const output_value_type& v, std::string_view word, const output_block_type&) {
        sent.push_back({index, std::string(word), v.description, v.name, v.unit, v.value});
    };
    numerics::log_capture capture;
    evaluate_dll_sensors(list, "1", set, context);
    if (log != nullptr) *log = capture.lines();
    return sent;
}

TEST(DllSensors, ValuesAndLabelsOfEveryForm) {
    const dll_list list = three_dlls();
    struct sensor_case {
        std::string line;
        double value;
        std::string description, name;
    };
    // The text after the # follows the element number after one blank, and a line without a text
    // ends in that blank. The short name shows the DLL's place in the list even when the line gave
    // its name: "velk_dll ctrl" becomes "DLL inp  1:  1". The empty cases cover an element past
    // the end, a DLL past the end, element 0, a name of the other kind and an unknown name.
    const std::vector<sensor_case> cases = {
        {"dll outvec 1 2 # first", 20.0, "DLL : 1 outvec :  2 first", "DLL out  1:  2"},
        {"dll inpvec 1 3", 0.30000000000000004, "DLL : 1 inpvec :  3 ", "DLL inp  1:  3"},
        {"dll outvec 2 1", 5.0, "DLL : 2 outvec :  1 ", "DLL out  2:  1"},
        {"dll inpvec 2 1", -4.0, "DLL : 2 inpvec :  1 ", "DLL inp  2:  1"},
        // Two digits only: the element 100 does not fit its field.
        {"dll inpvec 1 100", 10.0, "DLL : 1 inpvec : ** ", "DLL inp  1: **"},
        // Named forms: the first DLL of the name, of the right kind.
        {"dll velk_dll ctrl inpvec 1 # named", 0.1, "velk_dll :ctrl inpvec :  1 named", "DLL inp  1:  1"},
        {"dll velk_dll ctrl outvec 2", 20.0, "velk_dll :ctrl outvec :  2 ", "DLL out  1:  2"},
        {"dll type2_dll pump outvec 2", 8.0, "pump outvec  2 ", "DLL out  2:  2"},
        {"dll type2_dll pump inpvec 1", -4.0, "pump inpvec  1 ", "DLL inp  2:  1"},
        // Nothing at that place: 0 and " Empty".
        {"dll inpvec 2 3", 0.0, " Empty", " Empty"},
        {"dll outvec 4 1", 0.0, " Empty", " Empty"},
        {"dll outvec 1 0", 0.0, " Empty", " Empty"},
        {"dll velk_dll pump inpvec 1", 0.0, " Empty", " Empty"},
        {"dll type2_dll ctrl outvec 1", 0.0, " Empty", " Empty"},
        {"dll velk_dll none outvec 1", 0.0, " Empty", " Empty"},
    };
    for (const sensor_case& c : cases) {
        // Each line gets a set of its own, so exactly one value is sent per case.
        const auto sent = evaluate_dll({c.line}, &list);
        ASSERT_EQ(sent.size(), 1u) << c.line;
        EXPECT_DOUBLE_EQ(sent[0].value, c.value) << c.line;
        EXPECT_EQ(sent[0].description, c.description) << c.line;
        EXPECT_EQ(sent[0].name, c.name) << c.line;
        EXPECT_EQ(sent[0].unit, "-") << c.line;
        EXPECT_EQ(sent[0].word, "1") << c.line;
    }
}

// The reader accepts any word in the place of outvec or inpvec in a named line; the word is
// checked when the sensor is evaluated, which is why the message appears in this log and not in
// that of the reading.
TEST(DllSensors, UnknownVectorWordLogsAtEveryStepAndAModelWithoutDlls) {
    const dll_list list = three_dlls();
    std::vector<std::string> log;
    auto sent = evaluate_dll({"dll velk_dll ctrl both 1", "dll type2_dll pump both 1"}, &list, &log);
    EXPECT_EQ(log, (std::vector<std::string>{
                       " *** ERROR *** Error in velk_dll output command. Only \"outvec\" or \"inpvec\" available",
                       " *** ERROR *** Error in type2_dll output command. Only \"outvec\" or \"inpvec\" available"}));
    ASSERT_EQ(sent.size(), 2u);
    // A sensor in error still sends its channel, so the numbers of the channels after it do not
    // shift.
    EXPECT_EQ(sent[1].index, 2);
    EXPECT_EQ(sent[1].name, " Empty");
    sent = evaluate_dll({"dll outvec 1 1"}, nullptr, &log);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].description, " Empty");
    // The log was replaced by the second call: a missing DLL list gives empty channels without a
    // message.
    EXPECT_TRUE(log.empty());
}

// Places count from 1, and -1 means not found. Trailing blanks do not matter ("pump  " is found at
// 2), but upper and lower case do.
TEST(DllSensors, FindByNameTakesTheFirstEqualName) {
    const dll_list list = three_dlls();
    EXPECT_EQ(find_dll_by_name(list, "ctrl"), 1);
    EXPECT_EQ(find_dll_by_name(list, "pump  "), 2);
    EXPECT_EQ(find_dll_by_name(list, "Pump"), -1);
    EXPECT_EQ(find_dll_by_name(dll_list{}, "ctrl"), -1);
    // The family is a row of the output step.
    bool found = false;
    for (const output_family_row& row : output_families())
        if (row.word == "dll") found = row.evaluate == evaluate_dll_family;
    EXPECT_TRUE(found);
}

}  // namespace
