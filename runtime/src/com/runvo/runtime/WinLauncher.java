package com.runvo.runtime;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;

/**
 * The runtime launcher class of the runvo flavour. The child run of runvo.exe
 * creates a VM in its own process and calls {@link #main} on its main thread;
 * that call runs the application and returns when the application's
 * {@code main} returns.
 *
 * <p>The argument array, as the native launcher builds it:
 * <ol start="0">
 *   <li>"true" for a windowed application, otherwise "false" (informational);
 *   <li>the application's main class, with dots;
 *   <li>the file that receives standard error, "" for none;
 *   <li>the file that receives standard output, "" for none;
 *   <li>"true" to append to those files instead of replacing them;
 *   <li>and on: the application's arguments.
 * </ol>
 *
 * <p>The service name rule: the service host starts the child with the
 * service name as its first argument, and the native side always passes the
 * child's first argument as element 5. So when the system property
 * {@code runvo.isService} is "true" and the array has more than five elements,
 * element 5 is the service name: it becomes the system property
 * {@code runvo.serviceName} and the application gets the elements from 6 on.
 * Otherwise the application gets every element from 5 on.
 *
 * <p>Before the application starts, a daemon thread watches standard input
 * for the stop line that the service host sends (a decimal code and a line
 * feed) and ends the VM with that code, so the application's shutdown hooks
 * run. In a service, the end of standard input also ends the VM (with 0): the
 * host has gone. Outside a service the end of input is ignored. The watcher
 * reads standard input, so an application that reads it too shares its lines.
 *
 * <p>Problems of the launch itself (a missing main class, no usable
 * {@code main}, an output file that cannot be opened) print one line starting
 * with "runvo: " and end the VM with exit code 1. An exception thrown by the
 * application's {@code main} leaves this method as it is, so the native side
 * sees it pending, has the VM print it and ends with exit code 1. While
 * standard error is redirected, both also reach the process's own standard
 * error, which the service host copies into the service log (see
 * {@link ProcessError}).
 *
 * <p>Everything here runs before the application's {@code main}, so it is
 * kept to what the launch needs: the classes of the redirection load only
 * when a file is configured, the rolling (and its clock) only when the files
 * roll, and nothing waits for input before main is called.
 */
public final class WinLauncher {

    private static final String IS_SERVICE_PROPERTY = "runvo.isService";
    private static final String SERVICE_NAME_PROPERTY = "runvo.serviceName";
    private static final int LEADING_ELEMENTS = 5;
    private static final int LAUNCH_FAILED = 1;

    private WinLauncher() {
    }

    /** The launch of both flavours: the installer flavour's class calls this too. */
    public static void main(String[] args) throws Throwable {
        final boolean isService = "true".equals(System.getProperty(IS_SERVICE_PROPERTY));
        final ProcessError processError = ProcessError.capture();
        try {
            checkArguments(args);
            // Redirect first, so that a later failure lands where the user looks.
            if (!args[2].isEmpty() || !args[3].isEmpty()) {
                OutputRedirection.apply(args[2], args[3], "true".equals(args[4]));
            }
        } catch (LaunchFailure failure) {
            exitWith(failure, processError);
            return;
        }
        final boolean named = isService && args.length > LEADING_ELEMENTS;
        if (named) {
            System.setProperty(SERVICE_NAME_PROPERTY, args[LEADING_ELEMENTS]);
        }
        final int first = named ? LEADING_ELEMENTS + 1 : LEADING_ELEMENTS;
        final String[] applicationArguments = new String[args.length - first];
        System.arraycopy(args, first, applicationArguments, 0, applicationArguments.length);
        StopLineWatcher.start(System.in, isService, processError);

        try {
            findMain(args[1]).invoke(null, (Object) applicationArguments);
        } catch (LaunchFailure failure) {
            exitWith(failure, processError);
        } catch (Throwable thrown) {
            // What the application throws (its main, its class's initializer, a class it
            // lacks) leaves unwrapped, as if main had been called directly, and stays
            // pending for the native side, which has the VM print it.
            final Throwable own = thrown instanceof InvocationTargetException ? thrown.getCause()
                    : thrown instanceof IllegalAccessException
                            ? new IllegalStateException("runvo: cannot call main of " + args[1], thrown)
                            : thrown;
            processError.applicationThrew(own);
            throw own;
        }
    }

    private static void exitWith(LaunchFailure failure, ProcessError processError) {
        processError.launchFailed("runvo: " + failure.getMessage());
        System.err.flush();
        System.exit(LAUNCH_FAILED);
    }

    /** Element 0 (windowed application) is informational: nothing here depends on it. */
    private static void checkArguments(String[] array) throws LaunchFailure {
        if (array == null || array.length < LEADING_ELEMENTS) {
            throw new LaunchFailure("the launcher passed " + (array == null ? 0 : array.length)
                    + " arguments; at least " + LEADING_ELEMENTS
                    + " are needed (windowed, main class, error file, output file, append)");
        }
        for (int i = 0; i < array.length; i++) {
            if (array[i] == null) {
                throw new LaunchFailure("the launcher passed no text as argument " + i);
            }
        }
        if (array[1].isEmpty()) {
            throw new LaunchFailure("no main class is configured");
        }
    }

    /**
     * The application's main, found the way the java command finds it: through
     * the context class loader, also in a class that is not public.
     */
    private static Method findMain(String className) throws LaunchFailure {
        ClassLoader loader = Thread.currentThread().getContextClassLoader();
        if (loader == null) {
            loader = ClassLoader.getSystemClassLoader();
        }
        final Method main;
        try {
            main = Class.forName(className, false, loader).getMethod("main", String[].class);
        } catch (ClassNotFoundException e) {
            throw new LaunchFailure("main class " + className + " not found");
        } catch (NoSuchMethodException e) {
            throw noMain(className);
        }
        if (!Modifier.isStatic(main.getModifiers()) || main.getReturnType() != void.class) {
            throw noMain(className);
        }
        try {
            main.setAccessible(true);
        } catch (RuntimeException refused) {
            // Left as it is; invoke reports what the VM refuses.
        }
        return main;
    }

    private static LaunchFailure noMain(String className) {
        return new LaunchFailure(className + " has no public static void main(String[])");
    }
}
