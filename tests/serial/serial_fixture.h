// Shared set-up of the serial tests: a fresh virtual PC and session, the
// serial units started as at program start, and a recording INT 14h handler
// for the FOSSIL and DigiBoard calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/dos/interrupts.h"
#include "platform/machine/ports.h"
#include "platform/platform.h"
#include "serial/serial_port.h"
#include "serial/uart_driver.h"

struct Int14Call {
    std::uint8_t ah = 0;
    std::uint8_t al = 0;
    std::uint16_t bx = 0;
    std::uint16_t cx = 0;
    std::uint16_t dx = 0;
};

class SerialTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform_reset();
        uart_driver_start();
        serial_layer_start();
        std::array<std::uint16_t, 4> base;
        std::array<std::uint8_t, 4> irq;
        get_default_ports(base, irq);
        set_ports(base, irq);
    }

    void TearDown() override { port_trace(nullptr); }

    // Installs the recorder on INT 14h; `answer` fills in the driver's reply.
    void record_int14(std::function<void(Registers&)> answer)
    {
        int14_answer = std::move(answer);
        set_vector(0x14, [this](Registers& regs) {
            int14_calls.push_back(Int14Call{regs.ah(), regs.al(), regs.bx, regs.cx, regs.dx});
            if (int14_answer)
                int14_answer(regs);
        });
    }

    std::vector<std::uint8_t> int14_functions() const
    {
        std::vector<std::uint8_t> functions;
        for (const Int14Call& call : int14_calls)
            functions.push_back(call.ah);
        return functions;
    }

    std::vector<Int14Call> int14_calls;
    std::function<void(Registers&)> int14_answer;
};
