/*
 * Makes a zeroed GenericMachine that borrows its property list; freeing the record leaves the list
 * alone.
 */
#pragma once

struct GenericMachine;
struct PropertyList;

GenericMachine* Test_Machine_New(PropertyList* plist);
void Test_Machine_Free(GenericMachine* M);
void Test_Machine_Set_Strict(GenericMachine* M, int on);
