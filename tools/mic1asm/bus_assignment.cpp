// SPDX-License-Identifier: MIT
// A microinstruction's statements onto the datapath: one value on the C bus
// (into one register and/or the MBR), its operands on the A bus (or the
// MBR through the AMUX) and the B bus, which mar := shares. The operands of
// + and band are swapped where that makes the values agree; what cannot
// agree is an error that names the two sides.
#include "machine/instruction_set.h"
#include "tools/mic1asm/assembler.h"

static const char* const alu_names[] = {"add", "band", "pass", "inv"};
static const char* const shift_names[] = {"no shift", "rshift", "lshift"};

// The fields that one value puts on the buses, UNSET where it leaves a
// field free.
struct BusUse {
    int amux, a, b, alu, sh;
    std::string a_text, b_text;
};

static bool place_value(const ValueExpression& e, bool swap, BusUse& use) {
    const Operand& left = e.operand[swap && e.count == 2 ? 1 : 0];
    const Operand* right = e.count == 2 ? &e.operand[swap ? 0 : 1] : nullptr;
    if (right && right->is_mbr) return false;
    use.alu = e.alu;
    use.sh = e.sh;
    use.amux = left.is_mbr ? 1 : 0;
    use.a = left.is_mbr ? UNSET : left.reg;
    use.a_text = left.is_mbr ? "mbr" : left.text;
    use.b = right ? right->reg : UNSET;
    use.b_text = right ? right->text : "";
    return true;
}

enum Clash { CLASH_NONE, CLASH_LEFT, CLASH_A, CLASH_B, CLASH_ALU, CLASH_SH };

static bool clashes(int x, int y) { return x != UNSET && y != UNSET && x != y; }

// The two sides of a clash, as the message names them.
struct ClashSides {
    std::string first, second;
};

static Clash find_clash(const BusUse& total, const BusUse& use, ClashSides& sides) {
    if (clashes(total.amux, use.amux)) {
        sides = {total.a_text, use.a_text};
        return CLASH_LEFT;
    }
    if (clashes(total.a, use.a)) {
        sides = {total.a_text, use.a_text};
        return CLASH_A;
    }
    if (clashes(total.b, use.b)) {
        sides = {total.b_text, use.b_text};
        return CLASH_B;
    }
    if (clashes(total.alu, use.alu)) {
        sides = {alu_names[total.alu], alu_names[use.alu]};
        return CLASH_ALU;
    }
    if (clashes(total.sh, use.sh)) {
        sides = {shift_names[total.sh], shift_names[use.sh]};
        return CLASH_SH;
    }
    return CLASH_NONE;
}

// Adds one value's bus use to what the line already uses.
static Clash merge_use(BusUse& total, const BusUse& use, ClashSides& sides) {
    Clash clash = find_clash(total, use, sides);
    if (clash != CLASH_NONE) return clash;
    if (use.amux != UNSET) total.amux = use.amux;
    if (use.a != UNSET || use.amux == 1) total.a_text = use.a_text;
    if (use.a != UNSET) total.a = use.a;
    if (use.b != UNSET) {
        total.b = use.b;
        total.b_text = use.b_text;
    }
    if (use.alu != UNSET) total.alu = use.alu;
    if (use.sh != UNSET) total.sh = use.sh;
    return CLASH_NONE;
}

struct MergeResult {
    Clash clash;
    int at;  // the value that clashed
    ClashSides sides;
    BusUse total;
};

// Puts every value on the buses with the operands of commutative values
// swapped by the bits of swaps; with_mar adds the B bus of mar :=.
static bool merge_values(const MicroLine& line, unsigned swaps, bool with_mar, MergeResult& result) {
    BusUse total = {UNSET, UNSET, UNSET, UNSET, UNSET, "", ""};
    if (with_mar && line.mar_reg != UNSET) {
        total.b = line.mar_reg;
        total.b_text = line.mar_text;
    }
    // The last value's operands change first: the first value stays as
    // written whenever it can.
    int commutative = 0;
    for (const Assignment& a : line.values) commutative += a.value.count == 2;
    for (size_t i = 0; i < line.values.size(); i++) {
        const ValueExpression& e = line.values[i].value;
        bool swap = false;
        if (e.count == 2) {
            int bit = --commutative;
            swap = bit < 8 && ((swaps >> bit) & 1);
        }
        BusUse use;
        if (!place_value(e, swap, use)) {
            result.clash = CLASH_NONE;
            result.at = -1;
            return false;
        }
        Clash clash = merge_use(total, use, result.sides);
        if (clash != CLASH_NONE) {
            result.clash = clash;
            result.at = int(i);
            return false;
        }
    }
    result.clash = CLASH_NONE;
    result.total = total;
    return true;
}

static std::string clash_message(Clash clash, const ClashSides& sides) {
    const std::string& first = sides.first;
    const std::string& second = sides.second;
    switch (clash) {
        case CLASH_LEFT: return "the left ALU input cannot be both " + first + " and " + second;
        case CLASH_A: return "two different registers on the A bus: " + first + " and " + second;
        case CLASH_B: return "two different registers on the B bus: " + first + " and " + second;
        case CLASH_ALU: return "two different ALU functions: " + first + " and " + second;
        case CLASH_SH: return "two different shifts: " + first + " and " + second;
        default: return "";
    }
}

static std::string dest_name(const Assignment& a) { return a.dest == DEST_MBR ? "mbr" : a.dest_text; }

// ENC and C from the register written, MBR from mbr :=.
static bool assign_destinations(Assembler& as, const MicroLine& line, MicroFields& fields) {
    const Assignment* register_dest = nullptr;
    for (const Assignment& a : line.values) {
        if (a.dest == DEST_MBR) fields.mbr = 1;
        if (a.dest != DEST_REGISTER) continue;
        if (register_dest && register_dest->reg != a.reg) {
            fail_at(as, a.where, "two registers written: " + register_dest->dest_text + " and " + a.dest_text +
                                     " (the C bus goes into one register)");
            return false;
        }
        register_dest = &a;
        fields.enc = 1;
        fields.c = uint8_t(a.reg);
    }
    return true;
}

// The error when no order of the operands works: either the values differ
// among themselves, or they agree only with another register than mar's
// on the B bus (agreeing is then the first order in which they agree).
static void report_bus_clash(Assembler& as, const MicroLine& line, const MergeResult& first_failure,
                             int agreeing) {
    if (agreeing >= 0) {
        MergeResult result;
        merge_values(line, unsigned(agreeing), true, result);
        fail_at(as, line.values[result.at].where, "two different registers on the B bus: " + line.mar_text +
                                                      " (mar := " + line.mar_text + ") and " + result.sides.second);
        return;
    }
    const Assignment& later = line.values[first_failure.at < 0 ? 0 : first_failure.at];
    const Assignment& earlier = line.values[0];
    if (later.dest == DEST_MBR || earlier.dest == DEST_MBR) {
        const Assignment& other = later.dest == DEST_MBR ? earlier : later;
        fail_at(as, later.where,
                "mbr and " + dest_name(other) + " are given different values, but the MBR is loaded from the C bus");
    } else {
        fail_at(as, later.where, clash_message(first_failure.clash, first_failure.sides) + " (the C bus carries one value)");
    }
}

// AMUX, ALU, SH, A and B from the values and mar :=, trying the orders of
// the commutative operands; false after an error.
static bool assign_buses(Assembler& as, const MicroLine& line, MicroFields& fields) {
    int commutative = 0;
    for (const Assignment& a : line.values) commutative += a.value.count == 2;
    unsigned combinations = 1u << (commutative < 8 ? commutative : 8);
    // First the values must agree among themselves, then with mar's B bus.
    MergeResult result;
    MergeResult first_failure = {CLASH_NONE, -1, {}, {}};
    int agreeing = -1;
    bool placed = false;
    for (unsigned swaps = 0; swaps < combinations && !placed; swaps++) {
        if (!merge_values(line, swaps, false, result)) {
            if (result.at >= 0 && first_failure.at < 0) first_failure = result;
            continue;
        }
        if (agreeing < 0) agreeing = int(swaps);
        if (merge_values(line, swaps, true, result)) placed = true;
    }
    if (!placed) {
        report_bus_clash(as, line, first_failure, agreeing);
        return false;
    }
    const BusUse& total = result.total;
    fields.amux = uint8_t(total.amux == 1);
    fields.alu = uint8_t(total.alu == UNSET ? 0 : total.alu);
    fields.sh = uint8_t(total.sh == UNSET ? 0 : total.sh);
    fields.a = uint8_t(total.a == UNSET ? 0 : total.a);
    fields.b = uint8_t(total.b == UNSET ? 0 : total.b);
    fields.mar = line.mar_reg != UNSET;
    return true;
}

void build_row(Assembler& as, const MicroLine& line, MicroBits& row) {
    if (line.raw) {
        if (line.statements > 1) {
            fail_at(as, line.raw_where, "fields and bits stand alone: no other statement in their microinstruction");
            return;
        }
        row = line.raw_row;
        return;
    }
    MicroFields fields = {};
    fields.rd = line.rd;
    fields.wr = line.wr;
    fields.cond = uint8_t(line.cond);
    fields.addr = uint8_t(line.addr);
    if (!assign_destinations(as, line, fields) || !assign_buses(as, line, fields)) return;
    encode_fields(fields, row);
}
