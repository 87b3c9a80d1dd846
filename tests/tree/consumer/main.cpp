// A user's program: without arguments it only prints a note, so the test can run it anywhere;
// with a domain number it publishes the note, which links the API's entities in.
#include <cstdio>
#include <cstdlib>

#include "Note_DCPS.hpp"

int main(int argc, char** argv) {
    Notes::Note note;
    note.id(7);
    note.text("installed");
    if (argc > 1) {
        dds::domain::DomainParticipant participant(static_cast<uint32_t>(std::atoi(argv[1])));
        dds::topic::Topic<Notes::Note> topic(participant, "Note");
        dds::pub::Publisher publisher(participant);
        dds::pub::DataWriter<Notes::Note> writer(publisher, topic);
        writer.write(note);
    }
    std::printf("note %u: %s\n", static_cast<unsigned>(note.id()), note.text().c_str());
    return 0;
}
