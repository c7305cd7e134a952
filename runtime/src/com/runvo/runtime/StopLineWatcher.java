package com.runvo.runtime;

import java.io.IOException;
import java.io.InputStream;

/**
 * Watches standard input for the stop line of the service host: a decimal
 * exit code on a line of its own. System.exit rather than a return, so that
 * the application's shutdown hooks run whatever its threads are doing. The
 * host's watchdog may also ask for a thread dump, with a line of its own.
 */
final class StopLineWatcher implements Runnable {

    private static final int HOST_GONE = 0;
    /** The host's request for a thread dump; the same text as the launcher's. */
    static final String THREAD_DUMP_LINE = "threaddump";

    private final InputStream input;
    private final boolean exitAtEndOfInput;
    private final ProcessError processError;

    private StopLineWatcher(InputStream input, boolean exitAtEndOfInput, ProcessError processError) {
        this.input = input;
        this.exitAtEndOfInput = exitAtEndOfInput;
        this.processError = processError;
    }

    /**
     * @param exitAtEndOfInput true in a service, whose standard input is the
     *     host's pipe: its end means the host is gone. A console's input ends
     *     only when the user says so, which is no request to stop.
     */
    static void start(InputStream input, boolean exitAtEndOfInput, ProcessError processError) {
        final Thread thread = new Thread(new StopLineWatcher(input, exitAtEndOfInput, processError), "runvo stop line");
        thread.setDaemon(true);
        thread.start();
    }

    /**
     * Reads the input's bytes itself: a reader and its charset decoder would
     * load a dozen classes while the application starts. The stop line is
     * ASCII; each byte stands for the character of its value (Latin-1), so no
     * input can fail here. A line ends at a line feed or a carriage return.
     */
    @Override
    public void run() {
        final byte[] buffer = new byte[256];
        final StringBuilder line = new StringBuilder();
        try {
            for (int got; (got = input.read(buffer)) >= 0;) {
                for (int i = 0; i < got; i++) {
                    final char c = (char) (buffer[i] & 0xff);
                    if (c != '\n' && c != '\r') {
                        line.append(c);
                    } else if (line.length() > 0) {
                        lineRead(line.toString());
                        line.setLength(0);
                    }
                }
            }
        } catch (IOException e) {
            // An unreadable input is no stop request: keep the application running.
            System.err.println("runvo: standard input cannot be read (" + e.getMessage()
                    + "); the stop line will not be seen");
            return;
        }
        if (line.length() > 0) {
            lineRead(line.toString());
        }
        if (exitAtEndOfInput) {
            System.exit(HOST_GONE);
        }
    }

    private void lineRead(String line) {
        if (THREAD_DUMP_LINE.equals(line.trim())) {
            processError.threadDump();
            return;
        }
        final Integer code = stopCode(line);
        if (code != null) {
            System.exit(code);
        }
    }

    /** The exit code a line asks for, or null for any other line. */
    static Integer stopCode(String line) {
        final String text = line.trim();
        final int firstDigit = text.startsWith("+") || text.startsWith("-") ? 1 : 0;
        if (text.length() == firstDigit) {
            return null;
        }
        for (int i = firstDigit; i < text.length(); i++) {
            if (text.charAt(i) < '0' || text.charAt(i) > '9') {
                return null;
            }
        }
        try {
            return Integer.valueOf(text);
        } catch (NumberFormatException tooLarge) {
            return null;
        }
    }
}
