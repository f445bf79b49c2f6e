/*
 * Declares the upper layer's service, which low.cpp calls from below.
 */
#pragma once
int high_service();
