/* Every public header together in one C99 translation unit, compiled with -pedantic -Werror:
 * a client includes several of them, and a typedef repeated across headers is a C11 feature.
 * The build generates two units from include/glyphora/ (the headers in name order, and in the
 * reverse order), so a header added later is covered without touching this file. */
#include <stdio.h>

int gyHeadersInNameOrder(void);
int gyHeadersInReverseOrder(void);

int main(void) {
    if (gyHeadersInNameOrder() != 0 || gyHeadersInReverseOrder() != 0) {
        fprintf(stderr, "public headers disagree\n");
        return 1;
    }
    return 0;
}
