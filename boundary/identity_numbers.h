/* The identity record's version numbers, the one place they are written.
 * The record (identity.cpp), the Windows version resource (linkport3.rc)
 * and scripts/check-windows-dll read them from here. They are the
 * component's own and do not follow the release number of the project.
 * Plain preprocessor lines only: the resource compiler reads this file too. */
#ifndef LP3_BOUNDARY_IDENTITY_NUMBERS_H
#define LP3_BOUNDARY_IDENTITY_NUMBERS_H

#define LP3_FILE_VERSION_MAJOR 35
#define LP3_FILE_VERSION_MINOR 35
#define LP3_FILE_VERSION_REVISION 0
#define LP3_FILE_VERSION_BUILD 0

#define LP3_PRODUCT_VERSION_MAJOR 20
#define LP3_PRODUCT_VERSION_MINOR 1
#define LP3_PRODUCT_VERSION_REVISION 0
#define LP3_PRODUCT_VERSION_BUILD 3357

/* A number as its text, after expansion: LP3_NUMBER_TEXT(LP3_FILE_VERSION_MAJOR) is "35". */
#define LP3_NUMBER_TEXT_(x) #x
#define LP3_NUMBER_TEXT(x) LP3_NUMBER_TEXT_(x)
/* Four numbers as "a.b.c.d". */
#define LP3_DOTTED_TEXT_(a, b, c, d) #a "." #b "." #c "." #d
#define LP3_DOTTED_TEXT(a, b, c, d) LP3_DOTTED_TEXT_(a, b, c, d)

#endif
