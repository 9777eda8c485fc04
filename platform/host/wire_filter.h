// A wire that stands in front of another and changes the bytes on their
// way (telnet, UTF-8).  Everything it does not change goes straight to the
// wire behind it.
#pragma once

#include <memory>
#include <utility>

#include "platform/host/wire.h"

class FilterWire : public Wire {
public:
    explicit FilterWire(std::unique_ptr<Wire> behind) : inner(std::move(behind)) {}

    // The wire behind, taken back when the filter is no longer wanted.
    std::unique_ptr<Wire> release_inner() { return std::move(inner); }

    bool receive(std::uint8_t& byte) override { return inner->receive(byte); }
    bool input_waiting() override { return inner->input_waiting(); }
    void purge_input() override { inner->purge_input(); }
    bool can_send() override { return inner->can_send(); }
    void send(std::uint8_t byte) override { inner->send(byte); }
    bool output_pending() override { return inner->output_pending(); }
    void purge_output() override { inner->purge_output(); }
    void flush() override { inner->flush(); }
    void configure(std::uint16_t divisor, std::uint8_t lcr) override { inner->configure(divisor, lcr); }
    void set_dtr_rts(bool dtr, bool rts) override { inner->set_dtr_rts(dtr, rts); }
    bool carrier() override { return inner->carrier(); }
    bool clear_to_send() override { return inner->clear_to_send(); }
    bool available() override { return inner->available(); }
    bool changes_only_in_host_wait() override { return inner->changes_only_in_host_wait(); }
    std::uint16_t input_held() override { return inner->input_held(); }
    std::uint16_t output_held() override { return inner->output_held(); }
    LentLine lend_to_child() override { return inner->lend_to_child(); }
    void take_back_from_child() override { inner->take_back_from_child(); }
    void restore_at_exit() override { inner->restore_at_exit(); }

protected:
    std::unique_ptr<Wire> inner;
};
