/* A host in C that links the installed component and prints its identity
 * record. Build it with
 *   cc -std=c99 identity.c $(pkg-config --cflags --libs linkport3) -o identity
 */
#include <linkport3.h>
#include <stdio.h>

static const struct {
    int index;
    const char* label;
} kShown[] = {
    {JSC_TEXT_PRODUCT_NAME, "product"},
    {JSC_TEXT_FILE_DESCRIPTION, "description"},
    {JSC_TEXT_FILE_NAME, "file"},
    {JSC_TEXT_BUILD_DATE, "built"},
};

int main(void) {
    JSC_Property* record = NULL;
    const int32_t status = JSC_CreateProperty(&record);
    if (status != JSC_OK) {
        fprintf(stderr, "JSC_CreateProperty answered %d\n", (int)status);
        return 1;
    }
    printf("record %u.%u\n", (unsigned)record->recordVersion, (unsigned)record->recordRevision);
    for (size_t i = 0; i < sizeof kShown / sizeof kShown[0]; ++i) {
        printf("%s: %s\n", kShown[i].label, record->texts[kShown[i].index]);
    }
    /* The version texts come as four separate numbers each. */
    printf("file version: %s.%s.%s.%s\n", record->texts[JSC_TEXT_FILE_VERSION_MAJOR],
           record->texts[JSC_TEXT_FILE_VERSION_MINOR],
           record->texts[JSC_TEXT_FILE_VERSION_REVISION],
           record->texts[JSC_TEXT_FILE_VERSION_BUILD]);
    printf("product version: %s.%s.%s.%s\n", record->texts[JSC_TEXT_PRODUCT_VERSION_MAJOR],
           record->texts[JSC_TEXT_PRODUCT_VERSION_MINOR],
           record->texts[JSC_TEXT_PRODUCT_VERSION_REVISION],
           record->texts[JSC_TEXT_PRODUCT_VERSION_BUILD]);
    if (JSC_DeleteProperty(&record) != JSC_OK || record != NULL) {
        fprintf(stderr, "JSC_DeleteProperty failed\n");
        return 1;
    }
    return 0;
}
