// The wires of the four COM ports: opened from DOORPC_COM1..DOORPC_COM4 at
// first use, replaced by a descriptor the BBS hands over or by a wire of
// the program's own, given a UTF-8 filter, and lent to child programs.
#include "platform/host/com_wires.h"

#include <sys/stat.h>

#include <array>
#include <memory>
#include <string_view>

#include "platform/host/program_end.h"
#include "platform/host/settings.h"
#include "platform/host/wire.h"
#include "platform/host/wire_filter.h"

ComWireUsed com_wire_used;

namespace {

struct ComWires {
    std::array<std::unique_ptr<Wire>, 4> wires;
    std::array<bool, 4> utf8 {}; // the wire has the UTF-8 filter in front
    std::array<std::string, 4> handed; // "fd:N" of a descriptor handed over for the port
};
ComWires& com_wires()
{
    static auto* com = new ComWires;
    return *com;
}
Wire* lent_wire = nullptr;
// Tells the device on COM n that its wire was replaced.
void (*wire_replaced)(int com_number) = [](int) {};

bool valid_com(int com_number) { return com_number >= 1 && com_number <= 4; }

std::size_t com_index(int com_number) { return static_cast<std::size_t>(com_number - 1); }

// The wire of COM n from now on, for the resident drivers too.
void set_wire(std::size_t index, std::unique_ptr<Wire> wire)
{
    com_wires().wires[index] = std::move(wire);
    if (index != com_wire_used.index)
        return;
    com_wire_used.wire = com_wires().wires[index].get();
    if (!com_wire_used.wire)
        com_wire_used = {}; // looked up again, and opened, at its next use
}

// COM n gets a new wire (without the UTF-8 filter); its chip connects to it
// at its next access.
void replace_wire(int com_number, std::unique_ptr<Wire> wire)
{
    std::size_t index = com_index(com_number);
    set_wire(index, std::move(wire));
    com_wires().utf8[index] = false;
    wire_replaced(com_number);
}

// Every wire back as found when the program ends.
void restore_wires()
{
    for (auto& wire : com_wires().wires)
        if (wire)
            wire->restore_at_exit();
}

const std::string& com_setting(int com_number) { return platform_settings().com[com_index(com_number)]; }

bool com_setting_given(int com_number) { return platform_settings().com_given[com_index(com_number)]; }

} // namespace

// The first use of COM n opens its wire from the setting.
Wire& com_wire_look_up(int com_number)
{
    std::size_t index = com_index(com_number);
    if (!com_wires().wires[index])
        set_wire(index, open_wire(com_setting(com_number)));
    com_wire_used = {static_cast<unsigned>(index), com_wires().wires[index].get()};
    return *com_wire_used.wire;
}

Wire* com_wire_if_open(int com_number)
{
    return valid_com(com_number) ? com_wires().wires[static_cast<std::size_t>(com_number - 1)].get() : nullptr;
}

void com_wire_replace(int com_number, std::unique_ptr<Wire> wire) { replace_wire(com_number, std::move(wire)); }

bool serial_wire_use_descriptor(int com_number, int fd, bool telnet)
{
    if (!valid_com(com_number))
        return false;
    std::unique_ptr<Wire> wire = adopt_descriptor_wire(fd);
    if (!wire->available())
        return false;
    replace_wire(com_number, telnet ? make_telnet_wire(std::move(wire)) : std::move(wire));
    com_wires().handed[com_index(com_number)] = "fd:" + std::to_string(fd);
    return true;
}

bool serial_wire_named(int com_number)
{
    return valid_com(com_number) && com_setting_given(com_number) && !com_setting(com_number).empty() &&
           com_setting(com_number) != "none";
}

std::string com_wire_problem(int com_number)
{
    if (!valid_com(com_number))
        return {};
    std::string_view why = com_wire(com_number).open_problem();
    if (why.empty())
        return {};
    std::string name = "DOORPC_COM" + std::to_string(com_number);
    if (!com_setting_given(com_number))
        name += " (not set)";
    return name + "=" + com_setting(com_number) + ": " + std::string(why);
}

bool serial_line_is(int fd)
{
    struct stat file {};
    if (fstat(fd, &file) != 0)
        return false;
    for (int com = 1; com <= 4; ++com)
        if (wire_setting_names_file(com_setting(com), file) ||
            wire_setting_names_file(com_wires().handed[com_index(com)], file))
            return true;
    return false;
}

void serial_wire_set_utf8(int com_number, bool on)
{
    if (!valid_com(com_number))
        return;
    std::size_t index = com_index(com_number);
    ComWires& com = com_wires();
    if (com.utf8[index] == on)
        return;
    if (!com.wires[index])
        com_wire(com_number);
    std::unique_ptr<Wire> wire = std::move(com.wires[index]);
    set_wire(index, on ? make_utf8_wire(std::move(wire)) : static_cast<FilterWire&>(*wire).release_inner());
    com.utf8[index] = on;
    wire_replaced(com_number);
}

LentLine serial_wire_for_child()
{
    Wire* wire = com_wire_if_open(static_cast<int>(com_wire_used.index) + 1);
    if (!wire)
        return {};
    LentLine line = wire->lend_to_child();
    lent_wire = line.in_fd >= 0 ? wire : nullptr;
    return line;
}

void serial_wire_after_child()
{
    if (lent_wire)
        lent_wire->take_back_from_child();
    lent_wire = nullptr;
}

bool com_setting_is_stdio()
{
    for (int com = 1; com <= 4; ++com)
        if (com_setting_given(com) && (com_setting(com) == "stdio" || com_setting(com) == "stdio,telnet"))
            return true;
    return false;
}

void com_wires_install(void (*replaced)(int com_number))
{
    // Wires of an earlier run (tests) go first: the chips forget them.
    com_wire_used = {};
    for (std::size_t index = 0; index < 4; ++index)
        set_wire(index, nullptr);
    com_wires().utf8 = {};
    com_wires().handed = {};
    lent_wire = nullptr;
    wire_replaced = replaced;
    add_platform_restore(restore_wires);
}
