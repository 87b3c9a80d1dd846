#pragma once

#include <exception>

#include "common/log/Logger.h"
#include "common/res/RtpsMessages.h"
#include "rtps/io/DatagramRun.h"
#include "rtps/io/TransportBuffer.h"

namespace RTPS {

// Hands each of a read's datagrams to `take`, oldest first, a run the kernel left whole (segment
// not 0) a datagram at a time. One that throws is logged and dropped; the others still go.
template <class Take>
void eachDatagram(char const* module, TransportBuffer* const* buffers, unsigned count, Take take) {
    for (unsigned i = 0; i < count; ++i) {
        eachDatagramOfRun(*buffers[i], [&](uint8_t* data, uint16_t length) {
            auto failed = [&](char const* what) {
                vexalog::Logger::getLogger().logMessage(module, vexalog::Logger::SEV_ERROR,
                                                        vexares::RTPS_MSG_PARTICIPANT_EXCEPTION,
                                                        unsigned{length}, what);
            };
            TransportBuffer datagram{data, length, 0};
            try {
                take(datagram);
            } catch (std::exception const& e) {
                failed(e.what());
            } catch (...) {
                failed("...");
            }
        });
    }
}

}  // namespace RTPS
