// Waiting on a file descriptor that whoever shares it may have left
// non-blocking: what the stream buffers of standard input, standard output
// and standard error do when a descriptor has nothing for them yet.
#ifndef PHONEBOOK_DESCRIPTOR_HPP
#define PHONEBOOK_DESCRIPTOR_HPP

// Waits with poll(2) until `fd` is ready for `events` (POLLIN or POLLOUT):
// hang-up and error count as ready, so that the next read(2) or write(2)
// says what happened. When poll(2) itself fails (it does once the limit on
// open files drops below one), that says nothing about `fd`: it sleeps a
// moment instead, so that the caller's next try neither gives up nor spins.
void wait_until_ready(int fd, short events);

#endif  // PHONEBOOK_DESCRIPTOR_HPP
