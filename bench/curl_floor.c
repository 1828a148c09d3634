/* The transport's own floor: the same messages as the bulk benchmark sent by
 * libcurl alone over one kept connection, with nothing recorded and no window.
 * Prints the seconds taken.
 *
 *   curl_floor PORT MESSAGES
 */
#include <curl/curl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* A read position in a message it does not own; offset never passes size. */
struct Reader {
    const char* text;
    size_t size;
    size_t offset;
};

/* Hands libcurl the next piece, at most what its buffer holds. A 5158-byte text read through a
   4096-byte buffer gives 4096, then 1062, then 0, and the 0 tells libcurl that the message is
   complete. */
static size_t readMessage(char* buffer, size_t size, size_t count, void* user)
{
    struct Reader* r = user;
    size_t chunk = size * count;
    if (chunk > r->size - r->offset)
        chunk = r->size - r->offset;
    memcpy(buffer, r->text + r->offset, chunk);
    r->offset += chunk;
    return chunk;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: curl_floor PORT MESSAGES\n");
        return 2;
    }
    const int messages = atoi(argv[2]);
    char url[64];
    snprintf(url, sizeof url, "smtp://127.0.0.1:%s", argv[1]);
    static char text[8192];
    strcpy(text, "From: Bench Sender <sender@example.org>\r\nTo: rcpt@example.net\r\nSubject: Monthly news\r\n\r\n");
    /* Starts from 88 header bytes and adds 65-byte lines, ending at 5158 bytes, well within the
       8192 of the buffer. */
    while (strlen(text) < 5120)
        strcat(text, "Paragraph of the newsletter: news, offers and a few words more.\r\n");
    curl_global_init(CURL_GLOBAL_DEFAULT);
    /* One handle serves all messages, since libcurl keeps the connection with the handle and
       reuses it for the next transfer. */
    CURL* easy = curl_easy_init();
    struct curl_slist* rcpt = curl_slist_append(NULL, "<rcpt@example.net>");
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (int i = 0; i < messages; ++i) {
        /* A new reader per message starts again at offset 0. It may live on the stack because
           curl_easy_perform returns only when the transfer is over. */
        struct Reader reader = {text, strlen(text), 0};
        curl_easy_setopt(easy, CURLOPT_URL, url);
        curl_easy_setopt(easy, CURLOPT_MAIL_FROM, "<sender@example.org>");
        curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, rcpt);
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, readMessage);
        curl_easy_setopt(easy, CURLOPT_READDATA, &reader);
        const CURLcode code = curl_easy_perform(easy);
        if (code != CURLE_OK) {
            fprintf(stderr, "message %d: %s\n", i, curl_easy_strerror(code));
            return 1;
        }
    }
    /* Read before the cleanup, so closing the connection is not counted, while opening it for the
       first message is. */
    clock_gettime(CLOCK_MONOTONIC, &t1);
    printf("%.6f\n", (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9);
    /* libcurl does not copy the recipient list, so it is freed only after the last transfer. */
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(easy);
    curl_global_cleanup();
    return 0;
}
