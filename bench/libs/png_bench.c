/* libpng benchmark driver: draws deterministic images (RGBA gradients with
   noise, a paletted pattern, 16-bit grey), encodes each with libpng (zlib
   inside) into memory with several filter and compression settings, decodes
   it again (interlaced too), checks that the pixels come back the same and
   prints the encoded sizes and CRCs. */
#include <stdio.h>
#include "bench_heap.h"
#include <stdlib.h>
#include <string.h>
#include "png.h"
#include "zlib.h"

#ifndef BENCH_SCALE
#define BENCH_SCALE 1
#endif

#ifndef W
#define W 128
#endif
#ifndef H
#define H 80
#endif
#define OUT_SIZE (4 * 1024 * 1024)

static unsigned char image[H][W * 8];
static unsigned char decoded[H][W * 8];
static unsigned char encoded[OUT_SIZE];
/* encoded_len is both the write position and, once encode is done, the size of the stream;
   read_pos is the reader's place in it. The callbacks advance them, and encode and decode each
   reset their own. */
static size_t encoded_len, read_pos;
static unsigned long seed = 88172645463325252UL;

static unsigned rnd(void)
{
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return (unsigned)(seed >> 32);
}

/* Appends to the memory buffer. png_error does not return: it jumps to the setjmp in encode, so
   the copy below is never reached with too much data. */
static void write_fn(png_structp png, png_bytep data, png_size_t n)
{
    if (encoded_len + n > OUT_SIZE)
        png_error(png, "output buffer full");
    memcpy(encoded + encoded_len, data, n);
    encoded_len += n;
}

static void flush_fn(png_structp png) { (void)png; }

/* Serves decode from what the last encode left behind. libpng expects exactly n bytes, so a short
   stream has to end in png_error, which jumps back into decode. */
static void read_fn(png_structp png, png_bytep data, png_size_t n)
{
    if (read_pos + n > encoded_len)
        png_error(png, "read past the end");
    memcpy(data, encoded + read_pos, n);
    read_pos += n;
}

/* Writes the current image to the encoded buffer and returns 0, or -1 on any libpng error. depth
   and color must agree with the way the rows are laid out in image, since libpng reads them as
   packed pixels. */
static int encode(int color, int depth, int filters, int level, int interlace)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    /* With no error handler given, libpng reports failures by longjmp to this point. It must
       therefore be armed before the calls that can fail; the second return is nonzero and frees
       both structures. */
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return -1;
    }
    encoded_len = 0;
    png_set_write_fn(png, NULL, write_fn, flush_fn);
    png_set_IHDR(png, info, W, H, depth, color, interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    /* A paletted image must have its palette set before png_write_info writes the header chunks.
       The blue values wrap at 256: entry 40 gives 280, stored as 24. */
    if (color == PNG_COLOR_TYPE_PALETTE) {
        png_color pal[256];
        for (int i = 0; i < 256; i++) {
            pal[i].red = (png_byte)i;
            pal[i].green = (png_byte)(255 - i);
            pal[i].blue = (png_byte)(i * 7);
        }
        png_set_PLTE(png, info, pal, 256);
    }
    /* With a mask of several filters libpng chooses one for each row, which costs extra time; with
       a single filter there is no choice to make. */
    png_set_filter(png, 0, filters);
    png_set_compression_level(png, level);
    /* Set before png_write_info, so the compressed comment goes out ahead of the pixels and counts
       towards the encoded size. */
    png_text t = { PNG_TEXT_COMPRESSION_zTXt, "Comment", "quendalor benchmark image", 0, 0, 0, 0 };
    png_set_text(png, info, &t, 1);
    png_write_info(png, info);
    /* PNG stores 16-bit samples with the high byte first, while image holds the low byte first.
       The swap belongs after png_write_info and before the rows: bytes 05 40 in memory are the
       value 0x4005 and are written as 40 05. */
    if (depth == 16)
        png_set_swap(png);
    png_bytep rows[H];
    for (int y = 0; y < H; y++)
        rows[y] = image[y];
    /* Takes the whole image at once and makes the seven Adam7 passes itself when interlacing is
       on. */
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return 0;
}

/* Reads the encoded buffer back into decoded. depth must be the one given to encode, so that
   16-bit samples are swapped back to the byte order of image and the two can be compared byte by
   byte. */
static int decode(int depth)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, NULL);
        return -1;
    }
    read_pos = 0;
    png_set_read_fn(png, NULL, read_fn);
    png_read_info(png, info);
    /* Transformations are requested between png_read_info, which makes the bit depth known, and
       png_read_update_info, which puts them into effect. No palette expansion is asked for, so
       paletted pixels come back as plain one-byte indices. */
    if (depth == 16)
        png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    png_bytep rows[H];
    for (int y = 0; y < H; y++)
        rows[y] = decoded[y];
    png_read_image(png, rows);
    png_read_end(png, info);
    png_destroy_read_struct(&png, &info, NULL);
    return 0;
}

static void draw(int kind)
{
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            unsigned char *p = &image[y][x * 8];
            /* Drawn for every pixel, even for the palette kind that ignores it, so each image
               advances the generator by the same W * H steps. */
            unsigned n = rnd();
            switch (kind) {
            case 0: /* RGBA gradient with a little noise */
                /* The sum may wrap: at x = 127 the ramp is 253, and noise of 3 makes 256, stored
                   as 0. */
                p[0] = (unsigned char)(x * 255 / W + (n & 3));
                p[1] = (unsigned char)(y * 255 / H + ((n >> 2) & 3));
                p[2] = (unsigned char)((x ^ y) + ((n >> 4) & 7));
                p[3] = (unsigned char)(200 + ((x + y) & 31));
                break;
            case 1: /* palette indices: stripes and rings */
                p[0] = (unsigned char)(((x / 8) ^ (y / 8)) * 17 + ((x - W / 2) * (x - W / 2) + (y - H / 2) * (y - H / 2)) / 64);
                break;
            default: /* 16-bit grey: a smooth ramp with noise in the low byte */
                p[0] = (unsigned char)(n & 15);
                p[1] = (unsigned char)((x + 2 * y) >> 1);
                break;
            }
        }
}

int main(void)
{
    static const struct {
        /* bytes is the size of one packed pixel and must follow from color and depth: four 8-bit
           channels make 4, one 16-bit channel makes 2. */
        int kind, color, depth, bytes;
    } images[] = {
        { 0, PNG_COLOR_TYPE_RGB_ALPHA, 8, 4 },
        { 1, PNG_COLOR_TYPE_PALETTE, 8, 1 },
        { 2, PNG_COLOR_TYPE_GRAY, 16, 2 },
    };
    static const struct {
        int filters, level, interlace;
    } settings[] = {
        { PNG_FILTER_NONE, 1, PNG_INTERLACE_NONE },
        { PNG_FILTER_SUB | PNG_FILTER_UP, 6, PNG_INTERLACE_NONE },
        { PNG_ALL_FILTERS, 6, PNG_INTERLACE_ADAM7 },
        { PNG_FILTER_PAETH, 3, PNG_INTERLACE_NONE },
    };
    unsigned long total = 0;
    bench_heap_setup();
    for (int round = 0; round < BENCH_SCALE; round++)
        for (size_t i = 0; i < sizeof images / sizeof images[0]; i++) {
            draw(images[i].kind);
            for (size_t s = 0; s < sizeof settings / sizeof settings[0]; s++) {
                if (encode(images[i].color, images[i].depth, settings[s].filters, settings[s].level,
                           settings[s].interlace) != 0) {
                    fprintf(stderr, "png_bench: encoding image %zu setting %zu failed\n", i, s);
                    return 1;
                }
                uLong crc = crc32(0L, encoded, (uInt)encoded_len);
                /* Clears the previous result, so that rows which were not decoded cannot pass the
                   comparison with old pixels. */
                memset(decoded, 0, sizeof decoded);
                if (decode(images[i].depth) != 0) {
                    fprintf(stderr, "png_bench: decoding image %zu setting %zu failed\n", i, s);
                    return 1;
                }
                int same = 1;
                for (int y = 0; y < H; y++)
                    if (memcmp(image[y], decoded[y], (size_t)W * images[i].bytes) != 0)
                        same = 0;
                /* Sums over all rounds, though only the first prints its details. The generator is
                   not reseeded, so later rounds encode different noise and their sizes may differ. */
                total += encoded_len;
                if (round == 0)
                    printf("image %zu setting %zu: %zu bytes, crc %08lx, %s\n", i, s, encoded_len,
                           (unsigned long)crc, same ? "decoded the same" : "DECODED DIFFERENTLY");
            }
        }
    printf("total %lu bytes\n", total);
    return 0;
}
