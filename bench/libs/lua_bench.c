/* Lua benchmark driver: runs a script of typical interpreter work (calls,
   closures, tables, sorting, string building and patterns, floating-point
   arithmetic, coroutines) in the Lua library and prints its results. The
   output is the same on every run and in both byte orders. */
#include <stdio.h>
#include "bench_heap.h"
#include "lua.h"
#include "lauxlib.h"
#include "lualib.h"

#ifndef BENCH_SCALE
#define BENCH_SCALE 1
#endif

static const char script[] =
    "local scale = ...\n"
    /* print separates by tabs; the lines here use spaces. */
    "local function print(...) io.write(table.concat({ ... }, ' '), '\\n') end\n"
    "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
    "print('fib', fib(21 + scale))\n"
    /* A table of records, sorted by a comparison closure. */
    "local seed = 12345\n"
    "local function rnd(m) seed = (seed * 1103515245 + 12345) % 2147483648; return seed % m end\n"
    "local recs = {}\n"
    "for i = 1, 1200 * scale do recs[i] = { key = rnd(100000), name = 'n' .. rnd(1000) } end\n"
    "table.sort(recs, function(a, b) if a.key ~= b.key then return a.key < b.key end return a.name < b.name end)\n"
    "local sum = 0\n"
    "for i = 1, #recs, 97 do sum = sum + recs[i].key * i end\n"
    "print('sort', #recs, recs[1].key, recs[#recs].key, sum)\n"
    /* Strings: building, formatting, patterns. */
    "local parts = {}\n"
    "for i = 1, 900 * scale do parts[#parts + 1] = string.format('%d:%x:%.3f', i, i * 7, i / 7) end\n"
    "local text = table.concat(parts, ' ')\n"
    "local n = 0\n"
    "for a, b in text:gmatch('(%d+):(%x+)') do n = n + #a + #b end\n"
    "local replaced, count = text:gsub('%d%.(%d%d)', function(d) return d:upper() end)\n"
    "print('strings', #text, n, count, #replaced, replaced:sub(1, 40))\n"
    /* Word counts in a hash table. */
    "local words = {}\n"
    "for w in text:gmatch('%x%x') do words[w] = (words[w] or 0) + 1 end\n"
    "local keys = {}\n"
    "for k in pairs(words) do keys[#keys + 1] = k end\n"
    "table.sort(keys)\n"
    "local h = 0\n"
    "for i, k in ipairs(keys) do h = (h * 31 + words[k] * i) % 1000000007 end\n"
    "print('words', #keys, h)\n"
    /* Floating point: a small n-body style integration and math functions. */
    "local x, y, vx, vy = 1.0, 0.0, 0.0, 1.0\n"
    "local dt = 0.001\n"
    "for i = 1, 6000 * scale do\n"
    "  local r2 = x * x + y * y\n"
    "  local r3 = r2 * math.sqrt(r2)\n"
    "  vx = vx - x / r3 * dt; vy = vy - y / r3 * dt\n"
    "  x = x + vx * dt; y = y + vy * dt\n"
    "end\n"
    "local acc = 0.0\n"
    "for i = 1, 1500 * scale do acc = acc + math.sin(i * 0.01) * math.exp(-i * 1e-4) + math.floor(i / 3) % 5 end\n"
    "print('float', string.format('%.9f %.9f %.6f', x, y, acc))\n"
    /* Closures and coroutines. */
    "local function counter() local c = 0 return function(d) c = c + d return c end end\n"
    "local cs = {}\n"
    "for i = 1, 100 do cs[i] = counter() end\n"
    "local t = 0\n"
    "for r = 1, 60 * scale do for i = 1, 100 do t = t + cs[i](i % 7) end end\n"
    "local gen = coroutine.wrap(function() for i = 1, 3000 * scale do coroutine.yield(i * i % 1009) end end)\n"
    "local g = 0\n"
    "for i = 1, 3000 * scale do g = g + gen() end\n"
    "print('closures', t, g)\n"
    /* Integer bit operations and an object-style class with metatables. */
    "local V = {}\n"
    "V.__index = V\n"
    "V.__add = function(a, b) return setmetatable({ a[1] + b[1], a[2] + b[2] }, V) end\n"
    "function V.new(a, b) return setmetatable({ a, b }, V) end\n"
    "function V:dot(o) return self[1] * o[1] + self[2] * o[2] end\n"
    "local v = V.new(0, 0)\n"
    "local bits = 0\n"
    "for i = 1, 6000 * scale do v = v + V.new(i & 15, (i >> 3) ~ i); bits = bits ~ (i << (i % 13)) end\n"
    "print('objects', v[1], v[2], v:dot(V.new(3, 5)), bits)\n";

int main(void)
{
    bench_heap_setup();
    lua_State *L = luaL_newstate();
    if (L == NULL) {
        fprintf(stderr, "lua_bench: cannot create a Lua state\n");
        return 1;
    }
    luaL_openlibs(L);
    if (luaL_loadbuffer(L, script, sizeof script - 1, "bench") != LUA_OK) {
        fprintf(stderr, "lua_bench: %s\n", lua_tostring(L, -1));
        return 1;
    }
    lua_pushinteger(L, BENCH_SCALE);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        fprintf(stderr, "lua_bench: %s\n", lua_tostring(L, -1));
        return 1;
    }
    lua_close(L);
    return 0;
}
