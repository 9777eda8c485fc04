// The delivery of hardware interrupts: the vectors the interrupt
// controllers have due, taken one after another while any is.
#pragma once

// Connects the delivery to the processor (at power-on).
void irq_delivery_install();
