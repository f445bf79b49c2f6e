/* mbed TLS benchmark driver: hashes, message authentication and ciphers of
   the crypto library (SHA-256, SHA-512, SHA-1, MD5, HMAC, AES in CBC, CTR
   and GCM modes, ChaCha20-Poly1305, the CTR-DRBG generator) over a
   deterministic buffer, decrypting again to check, and prints the digests. */
#include <stdio.h>
#include "bench_heap.h"
#include <string.h>
#include "mbedtls/aes.h"
#include "mbedtls/chachapoly.h"
#include "mbedtls/ctr_drbg.h"
#include "mbedtls/gcm.h"
#include "mbedtls/md.h"
#include "mbedtls/md5.h"
#include "mbedtls/sha1.h"
#include "mbedtls/sha256.h"
#include "mbedtls/sha512.h"

#ifndef BENCH_SCALE
#define BENCH_SCALE 2
#endif

#define BUF (64 * 1024)
static unsigned char data[BUF], enc[BUF], dec[BUF];

static void hex(const char *name, const unsigned char *p, size_t n)
{
    printf("%-18s ", name);
    for (size_t i = 0; i < n; i++)
        printf("%02x", p[i]);
    printf("\n");
}

/* Entropy callback for the DRBG: a linear congruential generator whose state the caller owns and
   passes through ctx. The top byte of each step is used. From state 42 the first step gives
   1083814273, so the first byte is 0x40. Returning 0 reports success. */
static int fixed_entropy(void *ctx, unsigned char *out, size_t n)
{
    unsigned *state = ctx;
    for (size_t i = 0; i < n; i++) {
        *state = *state * 1664525u + 1013904223u;
        out[i] = (unsigned char)(*state >> 24);
    }
    return 0;
}

int main(void)
{
    /* digest is sized for SHA-512, the longest one here. iv is a full AES block for CBC; GCM and
       ChaCha20-Poly1305 use only its first 12 bytes. */
    unsigned char digest[64], key[32], iv[16], tag[16];
    bench_heap_setup();
    for (size_t i = 0; i < BUF; i++)
        data[i] = (unsigned char)((i * 2654435761u) >> 13);
    for (int i = 0; i < 32; i++)
        key[i] = (unsigned char)(i * 11 + 3);

    for (int r = 0; r < BENCH_SCALE; r++) {
        /* The final 0 selects SHA-256 rather than SHA-224. One byte of the digest is fed back into
           data, so each round hashes a new input. As the later tests use the same buffer,
           BENCH_SCALE affects their output as well. */
        mbedtls_sha256(data, BUF, digest, 0);
        data[r % BUF] ^= digest[0];
    }
    hex("sha256", digest, 32);
    for (int r = 0; r < BENCH_SCALE; r++) {
        mbedtls_sha512(data, BUF, digest, 0);
        data[(r * 7) % BUF] ^= digest[1];
    }
    hex("sha512", digest, 64);
    mbedtls_sha1(data, BUF, digest);
    hex("sha1", digest, 20);
    mbedtls_md5(data, BUF, digest);
    hex("md5", digest, 16);
    mbedtls_md_hmac(mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), key, 32, data, BUF, digest);
    hex("hmac-sha256", digest, 32);

    /* AES-256-CBC, encrypt then decrypt. */
    mbedtls_aes_context aes;
    /* Gathers every check with &=, so one failure keeps it 0 until the final line. */
    int same = 1;
    for (int r = 0; r < BENCH_SCALE; r++) {
        mbedtls_aes_init(&aes);
        mbedtls_aes_setkey_enc(&aes, key, 256);
        memset(iv, r, sizeof iv);
        mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_ENCRYPT, BUF, iv, data, enc);
        /* CBC decryption runs the inverse cipher and needs its own key schedule in the context. */
        mbedtls_aes_setkey_dec(&aes, key, 256);
        /* The CBC call leaves its last ciphertext block in iv, so the starting value must be
           restored before decrypting. */
        memset(iv, r, sizeof iv);
        mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_DECRYPT, BUF, iv, enc, dec);
        mbedtls_aes_free(&aes);
        same &= memcmp(dec, data, BUF) == 0;
    }
    mbedtls_sha256(enc, BUF, digest, 0);
    hex("aes-cbc", digest, 32);

    /* AES-128-CTR. */
    {
        /* The call advances the counter in nonce, the keystream in block and the offset in place,
           so all three must start fresh for a new stream. Counter mode uses the encryption key
           schedule for both directions. */
        unsigned char nonce[16] = { 1 }, block[16];
        size_t off = 0;
        mbedtls_aes_init(&aes);
        mbedtls_aes_setkey_enc(&aes, key, 128);
        mbedtls_aes_crypt_ctr(&aes, BUF, &off, nonce, block, data, enc);
        mbedtls_aes_free(&aes);
        mbedtls_sha256(enc, BUF, digest, 0);
        hex("aes-ctr", digest, 32);
    }

    /* AES-GCM with authentication, checked on decryption. */
    mbedtls_gcm_context gcm;
    /* The + 1 guarantees at least one round, so tag is always filled before it is printed: scale 1
       gives one round, scale 2 two and scale 8 five. */
    for (int r = 0; r < BENCH_SCALE / 2 + 1; r++) {
        mbedtls_gcm_init(&gcm);
        mbedtls_gcm_setkey(&gcm, MBEDTLS_CIPHER_ID_AES, key, 256);
        memset(iv, 0x5a ^ r, 12);
        /* The first 16 bytes of key double as the additional data, which is authenticated but not
           encrypted. Decryption must pass the same bytes, or the tag will not verify. */
        mbedtls_gcm_crypt_and_tag(&gcm, MBEDTLS_GCM_ENCRYPT, BUF, iv, 12, key, 16, data, enc, 16, tag);
        same &= mbedtls_gcm_auth_decrypt(&gcm, BUF, iv, 12, key, 16, tag, 16, enc, dec) == 0;
        same &= memcmp(dec, data, BUF) == 0;
        mbedtls_gcm_free(&gcm);
    }
    hex("aes-gcm tag", tag, 16);

    /* ChaCha20-Poly1305. */
    mbedtls_chachapoly_context cp;
    for (int r = 0; r < BENCH_SCALE; r++) {
        mbedtls_chachapoly_init(&cp);
        mbedtls_chachapoly_setkey(&cp, key);
        memset(iv, r, 12);
        mbedtls_chachapoly_encrypt_and_tag(&cp, BUF, iv, key, 8, data, enc, tag);
        /* Only the tag check decides here; the decrypted bytes are not compared with data. */
        same &= mbedtls_chachapoly_auth_decrypt(&cp, BUF, iv, key, 8, tag, enc, dec) == 0;
        mbedtls_chachapoly_free(&cp);
    }
    hex("chachapoly tag", tag, 16);

    /* The CTR-DRBG generator on a fixed entropy source. */
    {
        mbedtls_ctr_drbg_context drbg;
        unsigned state = 42;
        mbedtls_ctr_drbg_init(&drbg);
        /* The generator keeps the pointer to state for later reseeding, so state must live as long
           as drbg. The length 5 leaves out the string's terminating zero. */
        mbedtls_ctr_drbg_seed(&drbg, fixed_entropy, &state, (const unsigned char *)"bench", 5);
        /* 1024 bytes is the library's default limit for one request. Each request overwrites the
           last, so the line printed below shows the start of the 64th. */
        for (int r = 0; r < 64; r++)
            mbedtls_ctr_drbg_random(&drbg, enc, 1024);
        mbedtls_ctr_drbg_free(&drbg);
        hex("ctr-drbg", enc, 16);
    }
    printf("round trips %s\n", same ? "ok" : "FAILED");
    return 0;
}
