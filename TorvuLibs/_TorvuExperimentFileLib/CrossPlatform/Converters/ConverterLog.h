#pragma once

// One debug line each, through the program's message handler; the text is
// written as it stands, then a blank and the number or second text.
void LOG(const char* text);
void LOG(const char* text, int number);
void LOG(const char* text, const char* second);
